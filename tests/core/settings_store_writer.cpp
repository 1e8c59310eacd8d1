// Writes to a settings store, for the tests that need a process of its own. By default it writes
// as fast as it can until killed (the crash-safety test kills it); with "quit" it changes one
// value from inside the event loop, quits and returns, shutting down as the application does;
// with "load" it only loads and prints where an unreadable file was kept.
#include "core/settings_store.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString path = app.arguments().value(1);
    tavimo::SettingsStore store(path);
    if (app.arguments().value(2) == u"load") {
        fputs(qPrintable(store.quarantinedPath() + u'\n'), stdout);
        return 0;
    }
    if (app.arguments().value(2) == u"quit") {
        QTimer::singleShot(0, &app, [&store] {
            store.setInt(QStringLiteral("lastPosition"), 123456789);
            QCoreApplication::quit();
        });
        return app.exec();
    }
    // A large value makes each rewrite take long enough to be interrupted mid-way.
    const QString bulk(64 * 1024, QChar(u'x'));
    store.setString(QStringLiteral("bulk"), bulk);
    store.flush();
    fputs("ready\n", stdout);
    fflush(stdout);
    for (qint64 i = 0;; ++i) {
        store.setInt(QStringLiteral("counter"), i);
        store.setStringList(QStringLiteral("list"), {QString::number(i), bulk.left(int(i % 1000))});
        // There is no event loop here to start the write; each round is one write of its own.
        store.flush();
    }
}
