#pragma once

#include <QDialog>

namespace tavimo {

// A question with two answers; the second is the default (filled) button. Any other way of
// closing it answers no.
class UpdateChoiceDialog : public QDialog
{
    Q_OBJECT
public:
    UpdateChoiceDialog(const QString &title, QWidget *content, const QString &noText, const QString &yesText,
                       QWidget *parent = nullptr);
    UpdateChoiceDialog(const QString &title, const QString &text, const QString &noText, const QString &yesText,
                       QWidget *parent = nullptr);
};

} // namespace tavimo
