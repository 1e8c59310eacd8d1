// Writes to a settings store as fast as it can until killed; the crash-safety test kills it.
#include "core/settings_store.h"

#include <QCoreApplication>
#include <QStringList>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString path = app.arguments().value(1);
    tavimo::SettingsStore store(path);
    // A large value makes each rewrite take long enough to be interrupted mid-way.
    const QString bulk(64 * 1024, QChar(u'x'));
    store.setString(QStringLiteral("bulk"), bulk);
    fputs("ready\n", stdout);
    fflush(stdout);
    for (qint64 i = 0;; ++i) {
        store.setInt(QStringLiteral("counter"), i);
        store.setStringList(QStringLiteral("list"), {QString::number(i), bulk.left(int(i % 1000))});
    }
}
