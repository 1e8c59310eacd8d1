#pragma once

#include <future>
#include <thread>

namespace tavimo {

// Fills the toolkit's font database on a thread of its own while the start-up does its other
// work. Here fontconfig first reads its configuration and then lists every installed font, which
// takes longer than everything the start-up does before the first page needs a font.
class FontDatabaseWarmUp
{
public:
    // Made before the QGuiApplication: the font library's own configuration starts loading.
    FontDatabaseWarmUp();
    // Waits for the thread; the database is left alone when the application never got ready.
    ~FontDatabaseWarmUp();
    FontDatabaseWarmUp(const FontDatabaseWarmUp &) = delete;
    FontDatabaseWarmUp &operator=(const FontDatabaseWarmUp &) = delete;

    // The QGuiApplication exists: the toolkit's database may be filled.
    void applicationReady();
    // Returns once the database is filled (or the thread gave up); call before the first font is
    // used, so that the UI thread does not fill it a second time beside the thread.
    void wait();

private:
    std::promise<bool> m_ready;
    bool m_signalled = false;
    std::thread m_thread;
};

} // namespace tavimo
