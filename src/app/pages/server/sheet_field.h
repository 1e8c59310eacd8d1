#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;

namespace tavimo {

// A labelled text field of the server sheets: the label above, the field, and the check's
// message under it in the error colour while there is one.
class SheetField : public QWidget
{
    Q_OBJECT
public:
    SheetField(const QString &label, QWidget *parent = nullptr);

    QLineEdit *edit() const { return m_edit; }
    QLabel *label() const { return m_label; }
    QString errorText() const;
    void setErrorText(const QString &text);
    void setLabelText(const QString &text);
    // Sets the text unless it already holds it, so the caret stays where the user left it.
    void syncText(const QString &text);

private:
    QLabel *m_label;
    QLineEdit *m_edit;
    QLabel *m_error;
};

// Text colours of a sheet from the theme in force: the sheet is a window of its own and does
// not take them from the page under it.
void applySheetTextColors(QWidget *sheet);

} // namespace tavimo
