#pragma once

namespace tavimo {

struct NavigatorKey;

// The process-wide dispatcher of TV remote commands. Start-up hands it the root navigator's
// key, through which "nav.back" and "nav.home" reach the root navigator.
class TvRemoteCommandDispatcher
{
public:
    static TvRemoteCommandDispatcher &instance();

    void setRootNavigatorKey(NavigatorKey *key) { m_rootNavigatorKey = key; }
    NavigatorKey *rootNavigatorKey() const { return m_rootNavigatorKey; }

private:
    NavigatorKey *m_rootNavigatorKey = nullptr;
};

} // namespace tavimo
