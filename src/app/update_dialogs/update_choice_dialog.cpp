/*
 * Builds a two-button dialog around any content widget and maps the buttons to accept and reject,
 * so callers read the answer from the dialog's result. The text constructor wraps its string in a
 * label and delegates to the widget one.
 */
#include "app/update_dialogs/update_choice_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavimo {

UpdateChoiceDialog::UpdateChoiceDialog(const QString &title, QWidget *content, const QString &noText,
                                       const QString &yesText, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(title);
    auto *layout = new QVBoxLayout(this);
    // The layout gives the content this dialog as its parent, so the dialog deletes it.
    layout->addWidget(content);
    auto *buttons = new QDialogButtonBox(this);
    QPushButton *no = buttons->addButton(noText, QDialogButtonBox::RejectRole);
    QPushButton *yes = buttons->addButton(yesText, QDialogButtonBox::AcceptRole);
    // An auto-default button would become the default on gaining focus and take Enter away from
    // the yes button.
    no->setAutoDefault(false);
    yes->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

UpdateChoiceDialog::UpdateChoiceDialog(const QString &title, const QString &text, const QString &noText,
                                       const QString &yesText, QWidget *parent)
    : UpdateChoiceDialog(title,
                         [&] {
                             // Created without a parent, since the dialog does not exist yet while
                             // the delegated arguments are evaluated.
                             auto *label = new QLabel(text);
                             label->setWordWrap(true);
                             label->setTextFormat(Qt::PlainText);
                             return label;
                         }(),
                         noText, yesText, parent)
{
}

} // namespace tavimo
