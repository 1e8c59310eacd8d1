#pragma once

#include <thread>

class QWidget;

namespace tavimo {

// Writes a window's backing store once on a thread of its own while the UI thread goes on (the
// pages are built meanwhile). The store's memory comes fresh from the system and the first write
// of each page faults: on a window-sized store that is a thousand faults, which would otherwise
// fall on the first paint.
class BackingStoreWarmUp
{
public:
    // Creates the window's platform surface and backing store at the window's current size.
    // Does nothing for a widget that is not a window, or where the platform allocates the store's
    // memory only when painting starts.
    explicit BackingStoreWarmUp(QWidget *window);
    // Waits for the thread: keep this object no longer than the window stays as it is (no new
    // size, parent or screen, no painting).
    ~BackingStoreWarmUp();
    BackingStoreWarmUp(const BackingStoreWarmUp &) = delete;
    BackingStoreWarmUp &operator=(const BackingStoreWarmUp &) = delete;

    // True when a thread was started.
    bool started() const { return m_thread.joinable(); }

private:
    std::thread m_thread;
};

} // namespace tavimo
