/*
 * Matches key presses reaching the host against the shortcut list, then looks the intent up among
 * the actions; the first match with a callable action runs and consumes the press, otherwise the
 * event goes on.
 */
#include "app/desktop_ui/panels/desktop_shortcut_wrapper.h"

#include <QKeyEvent>
#include <QWidget>

namespace tavimo {

DesktopShortcutWrapper::DesktopShortcutWrapper(QWidget *host, Shortcuts shortcuts, Actions actions)
    : QObject(host), m_host(host), m_shortcuts(std::move(shortcuts)), m_actions(std::move(actions))
{
    host->installEventFilter(this);
}

bool DesktopShortcutWrapper::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_host || event->type() != QEvent::KeyPress)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    // The keypad flag is dropped so that keypad keys match combinations written without it.
    const QKeyCombination pressed(key->modifiers() & ~Qt::KeypadModifier, Qt::Key(key->key()));
    for (const auto &[combination, intent] : std::as_const(m_shortcuts)) {
        if (combination != pressed)
            continue;
        for (const auto &[name, action] : std::as_const(m_actions)) {
            if (name == intent && action) {
                const auto run = action; // the action may rebuild the host
                run();
                return true;
            }
        }
    }
    return false;
}

} // namespace tavimo
