/*
 * Builds a label, a line edit and an error line in one column and keeps them in step. Whether
 * there is an error is held by the error label's own hidden flag, which setErrorText() sets along
 * with the text and errorText() reads first.
 */
#include "app/pages/server/sheet_field.h"

#include "ui/theme_scope.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace tavimo {

SheetField::SheetField(const QString &label, QWidget *parent) : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    m_label = new QLabel(label, this);
    QFont small = m_label->font();
    small.setPixelSize(12);
    m_label->setFont(small);
    m_edit = new QLineEdit(this);
    m_edit->setMinimumHeight(34);
    m_edit->setAccessibleName(label);
    m_error = new QLabel(this);
    m_error->setFont(small);
    m_error->setWordWrap(true);
    m_error->hide();
    column->addWidget(m_label);
    column->addWidget(m_edit);
    column->addWidget(m_error);
}

QString SheetField::errorText() const
{
    // isHidden() looks at the label's own flag. isVisible() is also false while the sheet is not
    // on screen, which would lose an error set before it is shown.
    return m_error->isHidden() ? QString() : m_error->text();
}

void SheetField::setErrorText(const QString &text)
{
    // The colour is looked up on each call, not kept from construction.
    QPalette pal = m_error->palette();
    pal.setColor(QPalette::WindowText, ThemeScope::of(this).scheme.error);
    m_error->setPalette(pal);
    m_error->setText(text);
    m_error->setVisible(!text.isEmpty());
}

void SheetField::setLabelText(const QString &text)
{
    m_label->setText(text);
    m_edit->setAccessibleName(text);
}

void applySheetTextColors(QWidget *sheet)
{
    const AppTheme &theme = ThemeScope::of(sheet);
    QPalette pal = sheet->palette();
    pal.setColor(QPalette::WindowText, theme.scheme.onSurface);
    sheet->setPalette(pal);
}

void SheetField::syncText(const QString &text)
{
    if (m_edit->text() != text)
        m_edit->setText(text);
}

} // namespace tavimo
