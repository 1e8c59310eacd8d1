#pragma once

#include <QString>

class QWidget;

namespace tavimo {

struct NavigatorKey;

// The process-wide dispatcher of TV remote commands: focus moves, activation of the focused
// control, and back steps on the root navigator (whose key start-up hands it). It sends no
// key events.
class TvRemoteCommandDispatcher
{
public:
    enum class Direction { Up, Down, Left, Right };

    static TvRemoteCommandDispatcher &instance();

    void setRootNavigatorKey(NavigatorKey *key) { m_rootNavigatorKey = key; }
    NavigatorKey *rootNavigatorKey() const { return m_rootNavigatorKey; }

    // "nav.up", "nav.down", "nav.left", "nav.right", "nav.select", "nav.back", "nav.home";
    // compared exactly after trimming, anything else ignored.
    void dispatch(const QString &name);

    // The nearest focusable control from `from` in the direction, within its window; none
    // when nothing lies that way.
    static QWidget *nextInDirection(QWidget *from, Direction direction);

private:
    void focus(Direction direction);
    void activate();
    void back();
    void home();

    NavigatorKey *m_rootNavigatorKey = nullptr;
};

} // namespace tavimo
