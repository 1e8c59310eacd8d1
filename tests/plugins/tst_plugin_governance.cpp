/*
 * Checks when the background checker audits installed plugins and what it tells the user. Each
 * timing test installs plugins from the local source while nothing is blocked, then sets the
 * blocked list and drives the checker through start, clock steps, state changes and stop. Results
 * are read from three places: the number of blocked-list requests, the snack bar signals and the
 * enabled flags in the manager. The manager and the checker are given the same manual clock, so
 * hours pass at once, while requests still take real time.
 */
#include "plugins/plugin_governance_auto_checker.h"
#include "plugins/plugin_manager_v1.h"
#include "await.h"
#include "core/settings_store.h"
#include "manual_clock.h"
#include "plugin_source.h"
#include "temp_app_dirs.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace tavimo;
using namespace tavimo::test;
using namespace std::chrono_literals;

namespace {

// The order of the members matters, as they are built top to bottom: the settings path needs dirs,
// the store needs the path, the manager needs the store and clock, and the checker needs the
// manager. Destruction runs the other way, so users go before what they use.
struct Fixture
{
    TempAppDirs dirs;
    PluginSource source;
    ManualClock clock;
    QString settingsPath = dirs.configHome() + u"/settings.json";
    SettingsStore store{settingsPath};
    PluginManagerV1 manager{store, PluginManagerV1::defaultRootDir(), {}, &clock};
    PluginGovernanceAutoChecker checker{manager, &clock};
    QSignalSpy snacks{&checker, &PluginGovernanceAutoChecker::snackRequested};

    // Call this before setBlocked, since an install consults the same list and would be refused.
    void install(const QStringList &ids)
    {
        for (const QString &id : ids)
            await(manager.installFromManifestUrl(source.publish(id, "1.0.0")));
        source.server.clearRequests(); // the installs' own blocked-list checks
    }
    // Plugins published here share one source root and therefore one list, so one request stands
    // for one audit, however many plugins are installed.
    int audits() const { return source.requestCount("/src/blocked.json"); }
};

} // namespace

class TestPluginGovernance : public QObject
{
    Q_OBJECT
private slots:
    void snackTexts_data()
    {
        QTest::addColumn<QList<BlockedInstalledPluginV1>>("results");
        QTest::addColumn<QString>("text"); // empty: no snack bar
        QTest::newRow("none") << QList<BlockedInstalledPluginV1>{} << "";
        // The fields are the id, the reason and whether the plugin was enabled before the audit.
        // The reason is trimmed before it is shown.
        QTest::newRow("one with reason") << QList<BlockedInstalledPluginV1>{{"com.a.b", QString(" 违规 "), true}}
                                         << "插件已自动禁用：com.a.b：违规";
        QTest::newRow("one, blank reason") << QList<BlockedInstalledPluginV1>{{"com.a.b", QString(" "), true}}
                                           << "插件已自动禁用：com.a.b";
        QTest::newRow("already off only") << QList<BlockedInstalledPluginV1>{{"com.a.b", std::nullopt, false}} << "";
        // Only plugins that this audit switched off are counted: three results, one of them
        // already off, give the text for 2. Reasons are left out once there is more than one.
        QTest::newRow("two switched off")
            << QList<BlockedInstalledPluginV1>{{"com.a.b", std::nullopt, true}, {"com.c.d", std::nullopt, false}, {"com.e.f", QString("x"), true}}
            << "已自动禁用 2 个被下架插件";
    }
    void snackTexts()
    {
        QFETCH(QList<BlockedInstalledPluginV1>, results);
        QFETCH(QString, text);
        QCOMPARE(PluginGovernanceAutoChecker::snackTextFor(results).value_or(QString()), text);
    }

    void auditsAfterFirstFrameAndEverySixHours()
    {
        Fixture f;
        f.install({"com.a.b", "com.c.d"});
        // Set after the installs, which would otherwise be refused for these ids.
        f.source.setBlocked(R"(["com.a.b", "com.c.d"])");
        f.checker.start();
        QCOMPARE(f.audits(), 0); // queued until the event loop turns
        QTRY_COMPARE_WITH_TIMEOUT(f.snacks.size(), 1, 30000);
        QCOMPARE(f.snacks[0][0].toString(), "已自动禁用 2 个被下架插件");
        // The times can be compared exactly because the test has not moved the clock since the
        // start.
        QCOMPARE(f.checker.lastAuditEndedAt(), f.clock.now());
        QVERIFY(!f.checker.isRunning());

        // The user switches one on again; the next periodic audit switches it off again.
        f.manager.setEnabled("com.a.b", true);
        f.clock.advance(6h);
        QTRY_COMPARE_WITH_TIMEOUT(f.snacks.size(), 2, 30000);
        // com.c.d is still off from the first audit, so just one plugin changes and the text for a
        // single plugin appears.
        QCOMPARE(f.snacks[1][0].toString(), "插件已自动禁用：com.a.b");
        QCOMPARE(f.audits(), 2);
    }

    void resumingAuditsOnlyAfterSixHours()
    {
        Fixture f;
        f.install({"com.a.b"});
        f.source.setBlocked("[]");
        // This sets the end time of the last audit to the current clock time, so the audit that
        // follows start() is not due by age and must be a forced one.
        await(f.checker.runAudit(true));
        QCOMPARE(f.audits(), 1);
        f.checker.start();
        QTRY_COMPARE_WITH_TIMEOUT(f.audits(), 2, 30000); // the first-frame audit is forced
        // The six hours count from the audit's end, which comes after its request was served.
        QTRY_VERIFY_WITH_TIMEOUT(!f.checker.isRunning(), 30000);
        QCOMPARE(f.checker.lastAuditEndedAt(), std::optional<QDateTime>(f.clock.now()));

        // Five hours after the last audit ended a resume is too early. The extra hour below makes
        // exactly six, which already counts as due.
        f.clock.advance(5h);
        f.checker.handleApplicationStateChanged(Qt::ApplicationActive);
        // Turns the event loop for a while, so that an audit started by mistake would get to send
        // its request and be counted.
        QTest::qWait(50);
        QCOMPARE(f.audits(), 2);
        f.clock.advance(1h); // the periodic tick also falls due here
        f.checker.handleApplicationStateChanged(Qt::ApplicationActive);
        QTRY_COMPARE_WITH_TIMEOUT(f.audits(), 3, 30000);
        QTest::qWait(50);
        QCOMPARE(f.audits(), 3); // the tick found the audit just done
        f.checker.handleApplicationStateChanged(Qt::ApplicationInactive);
        QVERIFY(f.snacks.isEmpty());
    }

    void oneAuditAtATimeAndNoneAfterStop()
    {
        Fixture f;
        f.install({"com.a.b"});
        FakeResponse slow = FakeResponse::json(200, R"(["com.a.b"])");
        // Holds the answer back long enough for the second call below to arrive while the first
        // audit is still waiting.
        slow.delayMs = 200;
        f.source.server.on("GET", "/src/blocked.json", slow);
        f.checker.start();
        QTRY_VERIFY_WITH_TIMEOUT(f.checker.isRunning(), 30000);
        // The forced flag skips the age check but not the rule of one audit at a time; the single
        // request counted below shows that this call sent none.
        await(f.checker.runAudit(true)); // returns at once while the first one runs
        QVERIFY(f.checker.isRunning());
        QTRY_VERIFY_WITH_TIMEOUT(!f.checker.isRunning(), 30000);
        QCOMPARE(f.audits(), 1);
        QCOMPARE(f.snacks.size(), 1);

        // Gone from the screen: no snack bar, no more periodic audits.
        f.checker.stop();
        // Seven hours would make the periodic audit due. The wait that follows is longer than the
        // 200 ms delay of the answer, so a late audit would show up in the count.
        f.clock.advance(7h);
        QTest::qWait(300);
        QCOMPARE(f.audits(), 1);
        // Gives the next audit something to switch off. An explicit runAudit still sends its
        // request after stop(), but the snack count stays at 1.
        f.manager.setEnabled("com.a.b", true);
        await(f.checker.runAudit(true));
        QCOMPARE(f.audits(), 2);
        QCOMPARE(f.snacks.size(), 1);
    }

    void failedAuditIsSwallowed()
    {
        Fixture f;
        f.install({"com.a.b"});
        f.source.setBlocked(R"(["com.a.b"])");
        // The settings file can no longer be written, so switching the plugin off fails.
        QVERIFY(f.store.flush());
        QVERIFY(QFile::remove(f.settingsPath));
        // A folder in the file's place makes later writes of the settings fail.
        QVERIFY(QDir().mkpath(f.settingsPath));
        f.checker.start();
        // A failed audit still records its end and clears the running state; otherwise later
        // audits would be held up by it.
        QTRY_VERIFY_WITH_TIMEOUT(f.checker.lastAuditEndedAt().has_value(), 60000);
        QVERIFY(!f.checker.isRunning());
        QTest::qWait(50);
        QVERIFY(f.snacks.isEmpty());
        // The failed switch leaves the plugin listed as enabled, and no snack bar claims that it
        // was switched off.
        QVERIFY(f.manager.listInstalled()[0].enabled);
    }
};

QTEST_MAIN(TestPluginGovernance)
#include "tst_plugin_governance.moc"
