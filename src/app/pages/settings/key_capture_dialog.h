#pragma once

#include "prefs/desktop_shortcuts.h"

#include <QDialog>

#include <optional>

class QLabel;
class QPushButton;

namespace tavimo {

// Waits for one key combination for a shortcut. Esc and "取消" keep the binding it was opened
// with, Backspace, Delete and "清除" remove it, a modifier alone keeps waiting, any other key
// gives a new binding with the modifiers held at that moment.
class KeyCaptureDialog : public QDialog
{
    Q_OBJECT
public:
    enum Outcome { NoAnswer = 0, Bound = 1, Removed = 2 };

    KeyCaptureDialog(const QString &actionName, std::optional<DesktopKeyBinding> current, QWidget *parent);

    // Valid after the dialog closed with Bound.
    const std::optional<DesktopKeyBinding> &binding() const { return m_binding; }
    QLabel *textLabel() const { return m_text; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *clearButton() const { return m_clear; }

    static QString title(const QString &actionName) { return u"设置快捷键："_qs + actionName; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool handleKey(QKeyEvent *event);
    void keep();

    std::optional<DesktopKeyBinding> m_opened;
    std::optional<DesktopKeyBinding> m_binding;
    QLabel *m_text;
    QPushButton *m_cancel;
    QPushButton *m_clear;
};

} // namespace tavimo
