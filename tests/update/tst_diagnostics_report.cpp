#include "app/services/diagnostics/app_diagnostics_report_builder.h"
#include "core/app_diagnostics_logger.h"
#include "core/secret_store.h"
#include "core/settings_store.h"
#include "state/app_state.h"

#include "await.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace tavimo;
using test::await;

namespace {

struct Fixture
{
    QTemporaryDir dir;
    SettingsStore store{dir.filePath(QStringLiteral("settings.json"))};
    InMemorySecretStore secrets;
    AppState state{store, secrets};
};

QString reportOf(AppState &state, const QString &version = QStringLiteral("1.2.3+4"),
                 const QMap<QString, QString> &extra = {})
{
    return await(AppDiagnosticsReportBuilder::build(state, version, extra));
}

} // namespace

class TestDiagnosticsReport : public QObject
{
    Q_OBJECT
private slots:
    // Runs first: the log of this process is still empty.
    void reportLayout()
    {
        Fixture f;
        await(f.state.playbackSettings().setPlaybackBufferBackRatio(0.3));
        await(f.state.playbackSettings().setExternalMpvPath("C:\\Program Files\\mpv\\mpv.exe"));
        const QString report = reportOf(f.state);
        const QStringList lines = report.split(u'\n');
        QCOMPARE(lines.at(0), u"== Tavimo Diagnostics ==");
        QVERIFY(QRegularExpression(u"^time: \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}"_qs).match(lines.at(1)).hasMatch());
        QVERIFY(lines.at(2).startsWith(u"sessionStartedAt: "));
        QCOMPARE(lines.mid(3, 5), (QStringList{"appVersion: 1.2.3+4", "platform: " + QSysInfo::kernelType(),
                                               "isTv: false", "primaryAbi: ", ""}));
        QCOMPARE(lines.mid(8, 13),
                 (QStringList{"settings:", "  playerCore: mpv", "  preferHardwareDecode: true", "  mpvCacheSizeMb: 500",
                              "  playbackBufferBackRatio: 0.3", "  unlimitedStreamCache: false", "  preloadEnabled: false",
                              "  autoSkipIntro: false", "  playbackProxyMode: system", "  playbackProxyUrl: ",
                              "  tvBuiltInProxyEnabled: false", "  externalMpvPath: mpv.exe", ""}));
        QCOMPARE(lines.mid(21), (QStringList{"servers:", "  total: 0", "  active: (none)", "", "== Runtime Log ==",
                                             "(empty)", ""}));
    }

    void valueForms_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ratio keeps a point") << "decimal" << "0" << "0.0";
        QTest::newRow("ratio shortest") << "decimal" << "0.05" << "0.05";
        QTest::newRow("ratio without exponent") << "decimal" << "0.00001" << "0.00001";
        QTest::newRow("path file name") << "path" << "  /usr/local/bin/mpv  " << "mpv";
        QTest::newRow("path ends with a separator") << "path" << "C:\\mpv\\" << "";
        QTest::newRow("bare name") << "path" << "mpv.exe" << "mpv.exe";
        QTest::newRow("empty path") << "path" << "  " << "";
        QTest::newRow("safe collapses") << "safe" << " a\t\n b | c " << "a b | c";
        QTest::newRow("URL in a message") << "safe" << "GET https://h.example/emby/Items?api_key=0123456789abcdef0 failed"
                                          << "GET https://h.example/emby/Items?api_key=01...f0 failed";
        QTest::newRow("secret pair in a message") << "safe" << "login failed: token=abcdefghijkl, password: hunter2"
                                                  << "login failed: token=ab...kl, password: ***";
        QTest::newRow("bearer header") << "safe" << "Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.x"
                                       << "Authorization: Bearer eyJ...9.x";
    }
    void valueForms()
    {
        QFETCH(QString, kind);
        QFETCH(QString, input);
        QFETCH(QString, expected);
        if (kind == u"decimal")
            QCOMPARE(AppDiagnosticsReportBuilder::decimal(input.toDouble()), expected);
        else if (kind == u"path")
            QCOMPARE(AppDiagnosticsReportBuilder::maskPath(input), expected);
        else
            QCOMPARE(AppDiagnosticsReportBuilder::safe(input), expected);
    }

    void activeServerAndExtraSections()
    {
        Fixture f;
        await(f.state.playbackSettings().setPlaybackProxyMode(PlaybackProxyMode::Custom));
        await(f.state.playbackSettings().setPlaybackProxyUrl("http://user:pw@proxy.example:3128"));
        // The servers section comes from the state's saved servers.
        ServerProfile active;
        active.id = QStringLiteral("a");
        active.name = QStringLiteral("My  Server");
        active.baseUrl = QStringLiteral("https://emby.example:443/base?api_key=0123456789abcdef0");
        active.username = QStringLiteral(" alice ");
        active.token = QStringLiteral("secret-token-never-shown");
        active.lastErrorCode = 401;
        active.lastErrorMessage = QStringLiteral("Unauthorized for https://emby.example/x?X-Emby-Token=secrettoken99");
        ServerProfile other = active;
        other.id = QStringLiteral("b");
        ServerProfile third = active;
        third.id = QStringLiteral("c");
        await(f.state.replaceServers({other, active, third}, QStringLiteral("a")));
        const QString report = reportOf(f.state, "   ", {{"b", "two"}, {"a", " one\n"}, {"c", "  "}});
        QVERIFY(report.contains(u"appVersion: unknown\n"));
        QVERIFY(report.contains(u"  playbackProxyMode: custom\n  playbackProxyUrl: http://proxy.example:3128/\n"));
        QVERIFY2(report.contains(u"servers:\n  total: 3\n  active: name=My Server, type=emby, "
                                 "base=https://emby.example/base?api_key=01...f0, apiPrefix=emby, username=alice\n"
                                 "  activeLastErrorCode: 401\n"
                                 "  activeLastErrorMessage: Unauthorized for https://emby.example/x?X-Emby-Token=se...99\n"
                                 "\n== a ==\none\n\n== b ==\ntwo\n\n== Runtime Log ==\n"),
                 qPrintable(report));
        QVERIFY(!report.contains(u"== c =="));
        QVERIFY(!report.contains(u"pw@"));
        QVERIFY(!report.contains(u"secret-token"));

        active.lastErrorCode.reset();
        active.lastErrorMessage.reset();
        await(f.state.replaceServers({active}, QStringLiteral("a")));
        const QString cleared = reportOf(f.state, "1", {});
        QVERIFY(cleared.contains(u"  total: 1\n"));
        QVERIFY(cleared.contains(u"  activeLastErrorCode: \n  activeLastErrorMessage: \n"));
    }

    void runtimeLogIsPrintedWholeAndMasked()
    {
        Fixture f;
        AppDiagnosticsLogger &log = AppDiagnosticsLogger::instance();
        log.info(u"strm", u"resolved", {{u"uri"_qs, QUrl("https://h.example/v?token=abcdefghijkl")}});
        log.error(u"player_local_mpv", u"open failed", u"Error transferring http://h.example/v?api_key=abcdefghijklmnop - server replied: Forbidden");
        const QString report = reportOf(f.state);
        const QString tail = report.mid(report.indexOf(u"== Runtime Log ==\n") + 18);
        QCOMPARE(tail.count(u'\n'), int(log.snapshot().size()));
        QVERIFY2(tail.contains(u"uri=https://h.example/v?token="), qPrintable(tail));
        QVERIFY(!tail.contains(u"abcdefghijkl"));
        // Secrets inside free text are masked whole when the entry is written.
        QVERIFY2(tail.contains(u"api_key=***"), qPrintable(tail));
        QVERIFY(!tail.contains(u"abcdefghijklmnop"));
    }
};

QTEST_GUILESS_MAIN(TestDiagnosticsReport)
#include "tst_diagnostics_report.moc"
