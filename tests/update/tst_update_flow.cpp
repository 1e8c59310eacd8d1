#include "app/services/update/app_update_auto_checker.h"
#include "app/services/update/app_update_flow.h"
#include "app/services/update/app_update_service.h"
#include "app/services/update/detached_installer_launcher.h"
#include "server_api/services/url_launcher.h"
#include "app/update_dialogs/app_update_dialogs.h"
#include "app/update_dialogs/update_progress_dialog.h"
#include "core/secret_store.h"
#include "core/settings_store.h"
#include "server_api/network/tavimo_http_client_factory.h"
#include "state/app_state.h"

#include "await.h"
#include "fake_http_server.h"
#include "manual_clock.h"
#include "small_file_system.h"
#include "temp_app_dirs.h"
#include "update_fixtures.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <memory>

using namespace tavimo;
using namespace tavimo::test;
using namespace std::chrono_literals;

namespace {

const QString tagPath = QStringLiteral("/repos/owner/repo/releases/tags/latest");
const QString releasePage = QStringLiteral("https://code.example/owner/repo/releases/9");

// Stands in for the system browser and records what it was given.
struct RecordingBrowser : UrlLauncher
{
    QList<QUrl> opened;
    bool opens = true;
    bool openUrl(const QUrl &url) override
    {
        opened.append(url);
        return opens;
    }
};

QStringList visibleDialogTitles();

// Clicks `button` of the dialog titled `title` once it shows, and keeps the texts it showed.
void answerWhenShown(const QString &title, const QString &button, QStringList *texts = nullptr)
{
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [=] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<QDialog *>(w);
            if (!dialog || !dialog->isVisible() || dialog->windowTitle() != title)
                continue;
            if (texts)
                for (QLabel *label : dialog->findChildren<QLabel *>())
                    texts->append(label->text());
            for (QPushButton *b : dialog->findChildren<QPushButton *>()) {
                if (b->text() == button) {
                    timer->deleteLater();
                    b->click();
                    return;
                }
            }
        }
    });
    QTimer::singleShot(20000, timer, &QObject::deleteLater);
    timer->start();
}

QStringList visibleDialogTitles()
{
    QStringList titles;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<QDialog *>(w) && w->isVisible())
            titles.append(w->windowTitle());
    return titles;
}

struct Fixture
{
    TempAppDirs dirs;
    QTemporaryDir dir;
    SettingsStore store{dir.filePath(QStringLiteral("settings.json"))};
    InMemorySecretStore secrets;
    AppState state{store, secrets};
    FakeHttpServer api;
    FakeHttpServer files{/*tls=*/true};
    ManualClock clock;
    RecordingBrowser browser;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    AppUpdateDialogs *ui = new AppUpdateDialogs(window.get());
    QStringList snacks;
    PackageInfo package{"1.9.9", "5"};
    InstallerLauncher *launcher = nullptr;
    int exits = 0;
    bool trustedBefore = TavimoHttpClientFactory::config().allowBadCertificates;

    Fixture()
    {
        TavimoHttpClientFactory::setAllowBadCertificates(true);
        window->resize(800, 600);
        window->show();
        QObject::connect(ui, &AppUpdateDialogs::snackBarShown, [this](const QString &t) { snacks.append(t); });
        files.on("GET", "/tavimo-setup-x64.exe", FakeResponse::text(200, installerStandIn()));
    }
    ~Fixture() { TavimoHttpClientFactory::setAllowBadCertificates(trustedBefore); }

    void release(const QString &name, const QString &notes = QStringLiteral("fixes"),
                 const QJsonArray &assets = QJsonArray{})
    {
        const QJsonArray withInstaller =
            assets.isEmpty() ? QJsonArray{asset("notes.txt", "https://x/n"),
                                          asset("tavimo-setup-x64.exe", files.url("/tavimo-setup-x64.exe").toString())}
                             : assets;
        api.on("GET", tagPath, FakeResponse::json(200, releaseJson(name, notes, releasePage, withInstaller)));
    }
    AppUpdateEnvironment env()
    {
        AppUpdateEnvironment e;
        e.makeService = [this] {
            return std::make_unique<AppUpdateService>(TavimoHttpClientFactory::createClient(), "owner", "repo", package,
                                                      api.baseUrl(), launcher);
        };
        e.urlLauncher = &browser;
        e.clock = &clock;
        e.exitApplication = [this] { ++exits; };
        e.repoUrl = QStringLiteral("https://code.example/owner/repo");
        return e;
    }
    void manual() { await(AppUpdateFlow::manualCheck(ui, state, env())); }
    void automatic(bool force = false) { await(AppUpdateFlow::maybeAutoCheck(ui, state, force, env())); }
    int releaseRequests() const { return int(api.requestsTo(tagPath).size()); }
};

} // namespace

// Records the progress dialog's states from the moment it shows: "busy", then each new percentage.
class ProgressRecorder : public QObject
{
public:
    QStringList shown;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ChildPolished) {
            auto *dialog = qobject_cast<UpdateProgressDialog *>(static_cast<QChildEvent *>(event)->child());
            if (dialog && !m_seen.contains(dialog)) {
                m_seen.append(dialog);
                note(dialog->isBusy() ? QStringLiteral("busy") : dialog->percentText());
                auto *bar = dialog->findChild<QProgressBar *>();
                connect(bar, &QProgressBar::valueChanged, this, [this, bar](int value) {
                    if (bar->maximum() > 0 && value >= 0)
                        note(QString::number(std::lround(100.0 * value / bar->maximum())) + u'%');
                });
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void note(const QString &now)
    {
        if (shown.isEmpty() || shown.last() != now)
            shown.append(now);
    }
    QList<QPointer<QObject>> m_seen;
};

class TestUpdateFlow : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { QVERIFY(!AppUpdateFlow::isChecking()); }

    void manualOutcomes_data()
    {
        QTest::addColumn<QString>("releaseName");
        QTest::addColumn<QString>("installed");
        QTest::addColumn<QString>("snack");
        QTest::newRow("same version") << "Tavimo (1.9.9+5)" << "1.9.9" << "已经是最新版本（1.9.9+5）";
        QTest::newRow("older release") << "Tavimo (1.9.8+9)" << "1.9.9" << "已经是最新版本（1.9.9+5）";
        QTest::newRow("installed version empty") << "Tavimo (9.0.0+1)" << "" << "已经是最新版本";
    }
    void manualOutcomes()
    {
        QFETCH(QString, releaseName);
        QFETCH(QString, installed);
        QFETCH(QString, snack);
        Fixture f;
        f.package.version = installed;
        f.release(releaseName);
        f.manual();
        QCOMPARE(f.snacks, QStringList{snack});
        QCOMPARE(f.state.autoUpdateLastCheckedAt(), std::optional<QDateTime>(f.clock.now()));
    }

    void endToEndUpToThePlatformLayer()
    {
        Fixture f;
        f.release("Tavimo 2 (1.10.0+1)", "  新功能\n修复  ");
        QStringList confirmTexts;
        answerWhenShown("发现新版本", "下载并安装", &confirmTexts);
        QStringList offerTexts;
        answerWhenShown("无法安装更新", "打开发布页面", &offerTexts);
        f.manual();

        QCOMPARE(confirmTexts.mid(0, 2), (QStringList{"当前：1.9.9+5  →  最新：1.10.0+1", "新功能\n修复"}));
        // Nothing is downloaded that could not run here.
        QCOMPARE(f.files.requestsTo("/tavimo-setup-x64.exe").size(), 0);
        QVERIFY(offerTexts.join(u' ').contains(u"此平台无法启动安装程序"));
        QCOMPARE(f.browser.opened, QList<QUrl>{QUrl(releasePage)});
        QVERIFY(f.snacks.isEmpty());
        QCOMPARE(f.exits, 0);
        QVERIFY(visibleDialogTitles().isEmpty());
        // The downloaded file does not linger.
        const QStringList left = QDir(f.dirs.tmp()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QVERIFY2(left.filter(u"tavimo-update"_qs).isEmpty(), qPrintable(left.join(' ')));
    }

    void installerStartedThenTheApplicationLeaves()
    {
        Fixture f;
        DetachedInstallerLauncher launcher([](const QString &) {});
        f.launcher = &launcher;
        QByteArray big(200 * 1024, '#');
        big.prepend(installerStandIn());
        FakeResponse slow{200, {}, {}, big};
        slow.chunkSize = 20 * 1024;
        slow.chunkIntervalMs = 10;
        f.files.on("GET", "/tavimo-setup-x64.exe", slow);
        f.release("Tavimo (1.10.0+1)");
        // Each change of the progress view, recorded as it happens: a poll could miss the busy
        // state or the last step on a loaded machine.
        ProgressRecorder recorder;
        f.window->installEventFilter(&recorder);
        answerWhenShown("发现新版本", "下载并安装");
        f.manual();
        const QStringList shown = recorder.shown;

        QCOMPARE(f.exits, 1);
        // The indicator turns into a bar once the first bytes tell the length, and counts up.
        QVERIFY2(shown.size() >= 3 && shown.first() == u"busy" && shown.last() == u"100%", qPrintable(shown.join(' ')));
        QCOMPARE(shown.count(u"busy"_qs), 1);
        QVERIFY(f.snacks.isEmpty());
    }

    void laterDeclinesAndNoRelease()
    {
        Fixture f;
        f.release("Tavimo (1.10.0+1)");
        answerWhenShown("发现新版本", "稍后");
        f.manual();
        QVERIFY(f.files.requests().isEmpty());
        QVERIFY(f.browser.opened.isEmpty());

        // Without an installer among the assets the release page opens instead of a download.
        f.release("Tavimo (1.10.0+1)", "n", QJsonArray{asset("tavimo.zip", "https://x/z")});
        answerWhenShown("发现新版本", "下载并安装");
        f.browser.opens = false;
        f.manual();
        QCOMPARE(f.browser.opened, QList<QUrl>{QUrl(releasePage)});
        QCOMPARE(f.snacks, QStringList{"无法打开链接，请检查系统浏览器/网络设置"});
    }

    void unknownVersionOffersTheDownloadPage()
    {
        Fixture f;
        f.api.on("GET", tagPath, FakeResponse::json(200, releaseJson("nightly", "", "", {})));
        QStringList texts;
        answerWhenShown("检查更新", "打开", &texts);
        f.manual();
        QVERIFY(texts.contains("已获取到版本信息，但无法解析版本号。是否打开下载页面？"));
        QCOMPARE(f.browser.opened, QList<QUrl>{QUrl("https://code.example/owner/repo")});

        // Automatic checks stay silent.
        f.state.appearanceSettings().setAutoUpdateEnabled(true);
        f.clock.advance(25h);
        f.automatic();
        QVERIFY(visibleDialogTitles().isEmpty());
        QCOMPARE(f.browser.opened.size(), 1);
    }

    void failuresAreReported_data()
    {
        QTest::addColumn<bool>("automatic");
        QTest::addColumn<QString>("where");
        QTest::addColumn<QStringList>("snacks");
        QTest::newRow("manual, release lookup") << false << "api"
                                                << QStringList{"检查更新失败：Exception: GitHub API failed: HTTP 500 Internal Server Error"};
        QTest::newRow("automatic, release lookup") << true << "api" << QStringList{};
        QTest::newRow("manual, release not an object") << false << "json"
                                                       << QStringList{"检查更新失败：Exception: Invalid GitHub API response."};
        QTest::newRow("manual, download") << false << "download" << QStringList{"更新失败：Exception: Download failed: HTTP 404"};
        QTest::newRow("automatic, download") << true << "download"
                                             << QStringList{"更新失败：Exception: Download failed: HTTP 404"};
        // The disk's reason is worded inside our own words.
        QTest::newRow("manual, onto a full disk")
            << false << "full" << QStringList{"更新失败：Exception: Cannot write the installer: 磁盘空间已满"};
        QTest::newRow("manual, onto a read-only disk")
            << false << "read-only" << QStringList{"更新失败：Exception: Cannot create the download folder: 磁盘为只读，无法写入"};
    }
    void failuresAreReported()
    {
        QFETCH(bool, automatic);
        QFETCH(QString, where);
        QFETCH(QStringList, snacks);
        Fixture f;
        // A platform that can run installers, so the download is tried.
        DetachedInstallerLauncher launcher([](const QString &) {});
        f.launcher = &launcher;
        if (where == u"api") {
            f.api.on("GET", tagPath, FakeResponse::json(500, "{}"));
        } else if (where == u"json") {
            f.api.on("GET", tagPath, FakeResponse::json(200, "[]"));
        } else {
            f.release("Tavimo (1.10.0+1)");
            f.files.on("GET", "/tavimo-setup-x64.exe",
                       where == u"download" ? FakeResponse::text(404, "gone")
                                            : FakeResponse::text(200, QByteArray(64 * 1024, 'i'), "application/octet-stream"));
            answerWhenShown("发现新版本", "下载并安装");
        }
        SmallFileSystem fs;
        const QByteArray tmp = qgetenv("TMPDIR");
        const auto restoreTmp = qScopeGuard([&] { qputenv("TMPDIR", tmp); });
        if (where == u"full" || where == u"read-only") {
            REQUIRE_SMALL_FILE_SYSTEM(fs);
            QVERIFY(where == u"full" ? fs.fill() : fs.setReadOnly(true));
            qputenv("TMPDIR", QFile::encodeName(fs.path()));
        }
        await(f.state.appearanceSettings().setAutoUpdateEnabled(true));
        automatic ? f.automatic() : f.manual();
        if (fs.isMounted())
            QVERIFY(fs.setReadOnly(false));
        QCOMPARE(f.snacks, snacks);
        // A failed lookup stores no check time, so the next start tries again.
        QCOMPARE(f.state.autoUpdateLastCheckedAt().has_value(), where != u"api" && where != u"json");
        QVERIFY(visibleDialogTitles().isEmpty());
    }

    void automaticSchedule()
    {
        Fixture f;
        f.release("Tavimo (1.9.9+5)");
        f.automatic();
        QCOMPARE(f.releaseRequests(), 0); // switched off

        await(f.state.appearanceSettings().setAutoUpdateEnabled(true));
        await(f.state.appearanceSettings().setAutoUpdateLastCheckedAt(f.clock.now().addSecs(-23 * 3600)));
        f.automatic();
        QCOMPARE(f.releaseRequests(), 0);
        await(f.state.appearanceSettings().setAutoUpdateLastCheckedAt(f.clock.now().addSecs(3600))); // in the future
        f.automatic();
        QCOMPARE(f.releaseRequests(), 0);
        await(f.state.appearanceSettings().setAutoUpdateLastCheckedAt(f.clock.now().addSecs(-24 * 3600)));
        f.automatic();
        QCOMPARE(f.releaseRequests(), 1);
        QVERIFY(f.snacks.isEmpty()); // no update: silent
        QCOMPARE(f.state.autoUpdateLastCheckedAt(), std::optional<QDateTime>(f.clock.now()));

        // A manual check right after runs all the same.
        f.manual();
        QCOMPARE(f.releaseRequests(), 2);
    }

    void oneCheckAtATime()
    {
        Fixture f;
        FakeResponse slow = FakeResponse::json(200, releaseJson("Tavimo (1.9.9+5)", "", "", {}));
        slow.delayMs = 300;
        f.api.on("GET", tagPath, slow);
        auto first = AppUpdateFlow::manualCheck(f.ui, f.state, f.env());
        QTRY_VERIFY(AppUpdateFlow::isChecking());
        f.manual(); // returns at once, says nothing
        QVERIFY(f.snacks.isEmpty());
        await(std::move(first));
        QCOMPARE(f.releaseRequests(), 1);
        QCOMPARE(f.snacks.size(), 1);
    }

    void autoCheckerRunsAfterStartAndWhenSwitchedOn()
    {
        Fixture f;
        f.release("Tavimo (1.9.9+5)");
        await(f.state.appearanceSettings().setAutoUpdateLastCheckedAt(f.clock.now().addSecs(-3600)));
        AppUpdateAutoChecker checker(f.state, f.ui, f.env());
        QTest::qWait(100);
        QCOMPARE(f.releaseRequests(), 0); // off at start

        await(f.state.appearanceSettings().setAutoUpdateEnabled(true)); // an hour after the last check, still at once
        QTRY_COMPARE(f.releaseRequests(), 1);
        QTRY_VERIFY(!AppUpdateFlow::isChecking());
        await(f.state.danmakuSettings().setDanmakuSpeed(2.0)); // other changes schedule nothing
        QTest::qWait(100);
        QCOMPARE(f.releaseRequests(), 1);

        // A later start with the option on and 24 h gone checks after its first frame.
        f.clock.advance(24h);
        AppUpdateAutoChecker nextStart(f.state, f.ui, f.env());
        QTRY_COMPARE(f.releaseRequests(), 2);
        QTRY_VERIFY(!AppUpdateFlow::isChecking());
    }

    void goneWindowEndsTheCheckQuietly()
    {
        Fixture f;
        FakeResponse slow = FakeResponse::json(200, releaseJson("Tavimo (1.10.0+1)", "", "", {}));
        slow.delayMs = 200;
        f.api.on("GET", tagPath, slow);
        auto running = AppUpdateFlow::manualCheck(f.ui, f.state, f.env());
        f.window.reset();
        await(std::move(running));
        QVERIFY(f.snacks.isEmpty());
        QVERIFY(visibleDialogTitles().isEmpty());
        QVERIFY(!f.state.autoUpdateLastCheckedAt());
    }
};

QTEST_MAIN(TestUpdateFlow)
#include "tst_update_flow.moc"
