#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QTemporaryDir>

namespace tavimo::test {

// Points XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME and TMPDIR at a fresh temporary
// folder for its lifetime, and restores them afterwards.
class TempAppDirs
{
public:
    TempAppDirs();
    ~TempAppDirs();
    QString root() const { return m_dir.path(); }
    QString configHome() const { return root() + u"/config"; }
    QString dataHome() const { return root() + u"/data"; }
    QString cacheHome() const { return root() + u"/cache"; }
    QString tmp() const { return root() + u"/tmp"; }

private:
    QTemporaryDir m_dir;
    QHash<QByteArray, QByteArray> m_saved;
};

} // namespace tavimo::test
