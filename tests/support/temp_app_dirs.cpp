/*
 * Redirects the per-user folders to subfolders of a temporary one by changing the process
 * environment, so an instance has to exist before the code under test looks the variables up.
 */
#include "temp_app_dirs.h"

#include <QDir>

namespace tavimo::test {

namespace {
constexpr const char *vars[] = {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "TMPDIR"};
}

TempAppDirs::TempAppDirs()
{
    // Same order as vars, because the loop pairs the two arrays by index.
    const QString dirs[] = {configHome(), dataHome(), cacheHome(), tmp()};
    for (int i = 0; i < 4; ++i) {
        m_saved.insert(vars[i], qgetenv(vars[i]));
        QDir().mkpath(dirs[i]);
        qputenv(vars[i], dirs[i].toUtf8());
    }
}

TempAppDirs::~TempAppDirs()
{
    for (auto it = m_saved.cbegin(); it != m_saved.cend(); ++it) {
        if (it.value().isEmpty())
            qunsetenv(it.key().constData());
        else
            qputenv(it.key().constData(), it.value());
    }
}

} // namespace tavimo::test
