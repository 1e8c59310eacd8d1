#include "temp_app_dirs.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <memory>

namespace {

// Start-up under sanitizers on a busy machine takes a while.
constexpr int startLimitMs = 180000;
constexpr int quitLimitMs = 60000;

// An X server of the test's own, which the test can take away from under the app.
class PrivateDisplay
{
public:
    PrivateDisplay()
    {
        // The server picks a free display number itself and writes it to its standard output.
        m_server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                                 QStringLiteral("-screen"), QStringLiteral("0"),
                                                 QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                                                 QStringLiteral("tcp")});
        if (!m_server.waitForStarted())
            return;
        QByteArray out;
        while (!out.contains('\n') && m_server.waitForReadyRead(30000))
            out += m_server.readAllStandardOutput();
        if (out.contains('\n'))
            m_name = u':' + QString::fromLatin1(out.trimmed());
    }
    ~PrivateDisplay() { goAway(); }

    // Empty when the server did not start.
    const QString &name() const { return m_name; }
    void goAway()
    {
        if (m_server.state() == QProcess::NotRunning)
            return;
        m_server.kill();
        m_server.waitForFinished(10000);
    }

private:
    QProcess m_server;
    QString m_name;
};

// The next line the app prints, or what it printed before it ended.
QByteArray nextLine(QProcess &app, int limitMs)
{
    while (!app.canReadLine() && app.waitForReadyRead(limitMs)) {
    }
    return app.canReadLine() ? app.readLine() : app.readAllStandardOutput();
}

// Starts the driven app on a display as a desktop session starts it.
void startDrivenApp(QProcess &app, const QString &display)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), display);
    app.setProcessEnvironment(env);
    // Whoever started the tests may have left these ignored (a background job): the app is
    // started as a session starts it.
    app.setChildProcessModifier([] {
        for (int s : {SIGTERM, SIGINT, SIGHUP})
            std::signal(s, SIG_DFL);
    });
    app.setProcessChannelMode(QProcess::SeparateChannels);
    app.start(QStringLiteral(DRIVEN_APP));
}

QJsonObject storedSettings(const QString &configHome)
{
    QDirIterator it(configHome, {QStringLiteral("settings.json")}, QDir::Files, QDirIterator::Subdirectories);
    if (!it.hasNext())
        return {};
    QFile file(it.next());
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

} // namespace

// The app as a process of its own, ended the ways a desktop session ends, right after the user
// turned a switch on: the change is on disk afterwards, as after a normal close.
class TestSessionEnd : public QObject
{
    Q_OBJECT
private slots:
    void changeSurvivesTheEndOfTheSession_data()
    {
        QTest::addColumn<int>("signal"); // 0: the display goes away
        QTest::newRow("SIGTERM (logout, shutdown, kill)") << int(SIGTERM);
        QTest::newRow("SIGINT (Ctrl+C)") << int(SIGINT);
        QTest::newRow("SIGHUP (session or terminal gone)") << int(SIGHUP);
        QTest::newRow("display gone") << 0;
    }
    void changeSurvivesTheEndOfTheSession()
    {
        QFETCH(int, signal);
        tavimo::test::TempAppDirs dirs;
        std::unique_ptr<PrivateDisplay> display;
        QString displayName = qEnvironmentVariable("DISPLAY");
        if (signal == 0) {
            display = std::make_unique<PrivateDisplay>();
            displayName = display->name();
            QVERIFY2(!displayName.isEmpty(), "Xvfb did not start");
        }
        QVERIFY2(!displayName.isEmpty(), "needs the X server that scripts/test starts");

        QProcess app;
        startDrivenApp(app, displayName);
        QVERIFY(app.waitForStarted());
        const QByteArray ready = nextLine(app, startLimitMs);
        QVERIFY2(ready == "ready\n", ready.constData());
        // The display goes while the app waits, so that it learns of it only once the change is made.
        if (signal == 0)
            display->goAway();
        app.write("click\n");
        const QByteArray changed = nextLine(app, quitLimitMs);
        QVERIFY2(changed == "changed\n", changed.constData());
        if (signal != 0)
            ::kill(pid_t(app.processId()), signal);
        QVERIFY(app.waitForFinished(quitLimitMs));
        if (signal != 0) {
            // The way a close ends it, not killed by the signal.
            QCOMPARE(app.exitStatus(), QProcess::NormalExit);
            QCOMPARE(app.exitCode(), 0);
        }
        QCOMPARE(storedSettings(dirs.configHome()).value(u"preloadEnabled_v1"), QJsonValue(true));
    }

    // A second signal ends the app at once by that signal, even while its interface is stuck
    // (here: waiting for its driver's next line) and has not taken the first.
    void secondSignalEndsAStuckAppAtOnce_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::newRow("SIGTERM twice") << int(SIGTERM) << int(SIGTERM);
        QTest::newRow("SIGINT twice (Ctrl+C, Ctrl+C)") << int(SIGINT) << int(SIGINT);
        QTest::newRow("SIGHUP, then SIGTERM") << int(SIGHUP) << int(SIGTERM);
    }
    void secondSignalEndsAStuckAppAtOnce()
    {
        QFETCH(int, first);
        QFETCH(int, second);
        tavimo::test::TempAppDirs dirs;
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "needs the X server that scripts/test starts");
        QProcess app;
        startDrivenApp(app, qEnvironmentVariable("DISPLAY"));
        QVERIFY(app.waitForStarted());
        const QByteArray ready = nextLine(app, startLimitMs);
        QVERIFY2(ready == "ready\n", ready.constData());
        // The driver now holds the event loop until it reads a line, which never comes.
        ::kill(pid_t(app.processId()), first);
        QVERIFY(!app.waitForFinished(300));
        ::kill(pid_t(app.processId()), second);
        const bool ended = app.waitForFinished(quitLimitMs);
        if (!ended)
            app.kill();
        QVERIFY2(ended, "the second signal did not end the app");
        QCOMPARE(app.exitStatus(), QProcess::CrashExit);
        QCOMPARE(app.exitCode(), second);
    }

    // With a server saved as the active one, the keyring is searched from the process's first
    // moments, before the toolkit stands; the toolkit must still take the entry point's thread
    // for its main one and the window come up.
    void startsWithTheKeyringSearchedBeforeTheToolkit()
    {
        tavimo::test::TempAppDirs dirs;
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "needs the X server that scripts/test starts");
        QVERIFY(QDir().mkpath(dirs.configHome() + u"/tavimo"));
        QFile settings(dirs.configHome() + u"/tavimo/settings.json");
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write(QJsonDocument(QJsonObject{{u"activeServerId_v1"_qs, u"gone"_qs}}).toJson());
        settings.close();

        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("TAVIMO_EXIT_AFTER_FIRST_FRAME"), QStringLiteral("1"));
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::SeparateChannels);
        app.start(QStringLiteral(APP));
        QVERIFY(app.waitForFinished(startLimitMs));
        const QByteArray errors = app.readAllStandardError();
        QVERIFY2(!errors.contains("was not created in the main() thread"), errors.constData());
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        QCOMPARE(app.readAllStandardOutput(), QByteArray("first frame\n"));
    }
};

QTEST_GUILESS_MAIN(TestSessionEnd)
#include "tst_session_end.moc"
