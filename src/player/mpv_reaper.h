#pragma once

struct mpv_handle;

namespace tavimo {

// Destroys released libmpv handles on worker threads, so that a stream stuck in the network
// never blocks the UI thread; the process waits for all of them before it exits.
class MpvReaper
{
public:
    static void destroyLater(mpv_handle *handle);
    // Waits until every handle handed over so far is destroyed.
    static void waitForAll();
    // Workers not yet joined; finished ones are joined first.
    static int unjoinedCount();
};

} // namespace tavimo
