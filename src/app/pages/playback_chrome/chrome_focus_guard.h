#pragma once

#include <QObject>

class QWidget;

namespace tavimo {

// Keeps the controls of a playback chrome from taking the keyboard focus, so that a click on a
// panel's check box or slider leaves Space and the arrows to the page's shortcuts: a click on
// such a control hands the focus to the nearest ancestor that takes it, the page. Controls added
// later (panels build their rows anew) are covered as they are first shown. Text fields keep
// their focus, so typing in a panel stays typing; other windows (dialogs, pop-ups) are left alone.
class ChromeFocusGuard : public QObject
{
public:
    // Guards every control under `root` (not `root` itself) for as long as `root` lives.
    static void install(QWidget *root);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit ChromeFocusGuard(QWidget *root);
    void watch(QWidget *widget);
    void guard(QWidget *widget) const;

    QWidget *m_root;
};

} // namespace tavimo
