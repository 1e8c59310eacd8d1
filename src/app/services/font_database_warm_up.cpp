/*
 * Runs a thread that waits on a one-shot promise before it lists the font families. Whichever of
 * applicationReady(), wait() and the destructor comes first settles the promise; m_signalled
 * records that, because setting a promise twice throws.
 */
#include "app/services/font_database_warm_up.h"

#include <QFontDatabase>
#include <QStringList>

#if defined(Q_OS_LINUX)
#include <dlfcn.h>
#endif

namespace tavimo {

FontDatabaseWarmUp::FontDatabaseWarmUp()
{
    m_thread = std::thread([ready = m_ready.get_future()]() mutable {
#if defined(Q_OS_LINUX)
        // The toolkit's GUI library brought fontconfig in with the program; its configuration
        // does not need the application.
        using Init = int (*)();
        if (auto init = reinterpret_cast<Init>(::dlsym(RTLD_DEFAULT, "FcInit")))
            init();
#endif
        if (ready.get())
            QFontDatabase::families();
    });
}

FontDatabaseWarmUp::~FontDatabaseWarmUp()
{
    if (!m_signalled)
        m_ready.set_value(false);
    m_signalled = true;
    wait();
}

void FontDatabaseWarmUp::applicationReady()
{
    if (m_signalled)
        return;
    m_signalled = true;
    m_ready.set_value(true);
}

void FontDatabaseWarmUp::wait()
{
    if (!m_thread.joinable())
        return;
    // Unsettled, the promise would keep the thread blocked and the join below would never return;
    // false ends it without listing fonts.
    if (!m_signalled) {
        m_signalled = true;
        m_ready.set_value(false);
    }
    m_thread.join();
}

} // namespace tavimo
