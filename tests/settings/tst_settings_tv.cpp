/*
 * Qt Test cases that drive the TV settings controller, its dialogs and the settings page, and
 * check row texts, stored settings, snack messages and dialog contents. A fixture wires one
 * controller to an application state, a proxy service and a remote server, and records what comes
 * out through callbacks and signals. A typical test starts a controller operation, answers the
 * dialog it opens with a simulated click, awaits the operation, then reads the rows and the state
 * again. Dialog contents are captured at the moment of showing, so they can still be compared
 * after the dialog has closed.
 */
#include "settings_page_fixture.h"
#include "shown_dialogs.h"

#include "app/pages/settings/settings_tv_controller.h"
#include "app/pages/settings/settings_tv_widget_dialogs.h"
#include "app/services/tv_remote/tv_remote_service.h"
#include "app/tv/tv_focus_frame.h"
#include "core/guarded_task.h"
#include "state/app_settings.h"
#include "streams/built_in_proxy/built_in_proxy_service.h"

#include <QDialog>
#include <QHostAddress>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace tavimo;
using namespace tavimo::test;

namespace {

// The TV rows over a real application state, the real (unsupported) proxy service on that state's
// store, a remote server bound to loopback with a chosen LAN address list, and the real dialogs
// over a shown window, answered by clicks. What the dialogs showed is kept.
struct TvFixture
{
    StateFixture st;
    BuiltInProxyService proxy;
    TvRemoteService remote;
    QWidget window;
    SettingsTvWidgetDialogs *dialogs = new SettingsTvWidgetDialogs(&window);
    DialogRecorder recorder;
    QStringList asked;
    QList<QUrl> qrShown;
    QStringList linesPreviews, diagnostics, currentKeys, currentRandomApis;
    QList<bool> linesClearOffered;
    // Read again each time the server asks for its addresses, so a test may change the list after
    // the fixture is built.
    QStringList addresses{u"192.168.1.20"_qs};
    QStringList snacks, copied;
    QList<QUrl> panels;
    std::unique_ptr<SettingsTvController> c;

    TvFixture()
    {
        window.resize(900, 700);
        window.show();
        // Only the Show event is noted, so a dialog counts once per showing, with the contents it
        // had before anyone typed or clicked.
        recorder.watch = [this](QDialog *d, QEvent::Type type) {
            if (type == QEvent::Show)
                noteShown(d);
        };
        st.load();
        proxy.setSettingsStore(st.store.get());
        // Awaited before the controller exists, so its first rows are built on a proxy status that
        // has already been read.
        await(proxy.refresh());
        remote.setSecretStore(&st.secrets);
        remote.setListenAddress(QHostAddress::LocalHost);
        remote.setAddressLister([this] { return addresses; });
        SettingsTvServices s;
        s.appState = st.state.get();
        s.dialogs = dialogs;
        s.remote = &remote;
        s.proxy = &proxy;
        // Records the address and finishes at once, so no page is opened and an empty `panels`
        // proves the controller never got that far.
        s.openPanelPage = [this](QUrl url) -> QCoro::Task<> {
            panels.append(url);
            co_return;
        };
        s.copyText = [this](const QString &text) { copied.append(text); };
        // The services are moved into the controller, so every callback has to be set before this
        // line.
        c = std::make_unique<SettingsTvController>(std::move(s));
        QObject::connect(c.get(), &SettingsTvController::snackRequested, [this](const QString &t) { snacks.append(t); });
    }
    ~TvFixture()
    {
        // The controller goes first because it holds raw pointers to the server, the proxy and the
        // state. The server is then stopped and awaited while the state it was started with is
        // still alive.
        c.reset();
        await(remote.stop());
    }

    AppState &state() { return *st.state; }
    // Fetches the rows anew on each call, so a check after an operation sees the current state and
    // not an old copy. An unknown number gives a default row rather than a failure.
    SettingsTvRow row(int n) const
    {
        for (const SettingsTvRow &r : c->rows())
            if (r.number == n)
                return r;
        return {};
    }
    void run(QCoro::Task<> task) { await(std::move(task)); }

    // What a shown dialog offers, kept by its title.
    void noteShown(QDialog *d)
    {
        const QString title = dialogTitle(d);
        asked.append(title);
        const auto fieldText = [d](const char *name) { return d->findChild<QLineEdit *>(name)->text(); };
        // Dialogs are told apart by title alone. A title with no branch here is still listed in
        // `asked`, but nothing of its contents is kept.
        if (title == u"手机扫码控制")
            qrShown.append(QUrl(d->findChild<QLabel *>(u"pairingAddress"_qs)->text()));
        else if (title == u"内核诊断（mihomo）")
            diagnostics.append(d->findChild<QLabel *>(u"diagnosticsText"_qs)->text());
        else if (title == u"TMDB API Key / Token")
            currentKeys.append(fieldText("tmdbApiKey"));
        else if (title == u"随机背景 API")
            currentRandomApis.append(fieldText("tvBackgroundRandomApi"));
        else if (title == u"自定义域名/IP") {
            // The heading is cut off so that a preview holds only what follows it: the stored
            // lines, or "未添加" when there are none.
            const QString prefix = u"已添加（最多预览 6 条）：\n"_qs;
            for (QLabel *label : d->findChildren<QLabel *>())
                if (label->text().startsWith(prefix))
                    linesPreviews.append(label->text().mid(prefix.size()));
            // One entry per showing of this dialog, so the list can be read by the order of the
            // calls.
            linesClearOffered.append(dialogButton(d, u"清空"_qs) != nullptr);
        }
    }
    // Runs a row's action, answering the dialog it shows with `answer`.
    void runAnswering(QCoro::Task<> task, const std::function<void()> &answer)
    {
        // The task is already running when it arrives here, because a QCoro task starts as soon as
        // it is called, and it waits on its dialog. The answer has to come before the await: the
        // other way round, the await would wait for a dialog that nobody closes.
        answer();
        await(std::move(task));
    }
    void clicking(QCoro::Task<> task, const QString &title, const QString &button)
    {
        // QVERIFY2 returns from the lambda only. A missing dialog or button marks the test as
        // failed, with the title as the message, and the await still follows.
        runAnswering(std::move(task), [&] { QVERIFY2(answerDialog(title, button), qPrintable(title)); });
    }
    void typing(QCoro::Task<> task, const QString &title, const QString &field, const QString &text)
    {
        // Always confirms with "保存", so an empty `text` means saving an emptied field, which
        // differs from cancelling.
        runAnswering(std::move(task), [&] { QVERIFY2(answerDialogWith(title, field, text, u"保存"_qs), qPrintable(title)); });
    }
    void pickingFile(QCoro::Task<> task, const QString &title, const QString &path)
    {
        // An empty `path` stands for closing the picker without a choice.
        runAnswering(std::move(task), [&] { QVERIFY2(answerFileDialog(title, path), qPrintable(title)); });
    }
};

// An empty file standing for a picked program.
QString emptyFile(const QTemporaryDir &dir, const QString &name)
{
    // Opening for writing is enough to create the file with no content.
    QFile file(dir.filePath(name));
    if (file.open(QIODevice::WriteOnly))
        file.close();
    return file.fileName();
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in `_data` fills the table for the
// test of the same name, which then runs once per row.
class TestSettingsTv : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every test and data row. Without the zbarimg program on the path each of them
    // fails here, not only the one that scans a QR code.
    void init() { QVERIFY(!QStandardPaths::findExecutable(u"zbarimg"_qs).isEmpty()); }

    // ---- Rows

    void rowsFollowTheStoredSwitchesAndTheRemoteServer_data()
    {
        QTest::addColumn<bool>("remoteStored");
        QTest::addColumn<bool>("running");
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<bool>("proxyStored");
        QTest::addColumn<QString>("remoteSubtitle");
        QTest::addColumn<bool>("addressShown");
        QTest::addColumn<QString>("addressSubtitle");
        QTest::addColumn<bool>("qrButton");
        QTest::addColumn<bool>("panelShown");

        const QStringList lan{u"192.168.1.20"_qs};
        QTest::newRow("all off") << false << false << lan << false << u"开启后在手机扫码输入链接/账号/密码"_qs << false
                                 << u"未获取到局域网地址"_qs << false << false;
        // The stored switch and the running server are separate facts. This row has the first
        // without the second, which reads as still starting.
        QTest::newRow("remote stored on, not started")
            << true << false << lan << false << u"已开启：启动中…"_qs << true << u"未获取到局域网地址"_qs << false << false;
        QTest::newRow("running without a LAN address")
            << true << true << QStringList() << false << u"已开启：未获取到局域网地址，请检查网络"_qs << true
            << u"未获取到局域网地址"_qs << false << false;
        // "%1" stands for the port, which is known only once the server has started.
        QTest::newRow("running with a LAN address")
            << true << true << lan << false << u"已开启：192.168.1.20:%1"_qs << true << u"http://192.168.1.20:%1/?token="_qs
            << true << false;
        QTest::newRow("proxy stored on") << false << false << lan << true << u"开启后在手机扫码输入链接/账号/密码"_qs
                                         << false << u"未获取到局域网地址"_qs << false << true;
    }
    void rowsFollowTheStoredSwitchesAndTheRemoteServer()
    {
        QFETCH(bool, remoteStored);
        QFETCH(bool, running);
        QFETCH(QStringList, addresses);
        QFETCH(bool, proxyStored);
        QFETCH(QString, remoteSubtitle);
        QFETCH(bool, addressShown);
        QFETCH(QString, addressSubtitle);
        QFETCH(bool, qrButton);
        QFETCH(bool, panelShown);

        TvFixture f;
        f.addresses = addresses;
        // Written straight to the state, not through the controller, so that storing the switch
        // does not also start the server.
        f.run(f.state().tvSettings().setTvRemoteEnabled(remoteStored));
        f.run(f.state().tvSettings().setTvBuiltInProxyEnabled(proxyStored));
        if (running)
            f.run(f.remote.start(f.state()));
        // The 0 used when no server runs never reaches a comparison, since the texts of those rows
        // have no "%1".
        const QString port = QString::number(f.remote.port().value_or(0));

        // The port is filled in only where the marker exists, because QString::arg warns when
        // there is nothing to replace.
        QCOMPARE(f.row(1).subtitle, remoteSubtitle.contains(u"%1") ? remoteSubtitle.arg(port) : remoteSubtitle);
        QCOMPARE(f.row(1).on, remoteStored);
        QCOMPARE(f.row(2).shown, addressShown);
        // Only the beginning is compared: the address ends in a token that the table cannot know.
        QVERIFY2(f.row(2).subtitle.startsWith(addressSubtitle.contains(u"%1") ? addressSubtitle.arg(port) : addressSubtitle),
                 qPrintable(f.row(2).subtitle));
        QCOMPARE(f.row(2).control == TvRowControl::IconButton, qrButton);
        QCOMPARE(f.row(9).shown, panelShown);
        QCOMPARE(f.row(9).subtitle, u"未内置面板资源"_qs);

        // What never changes here: the proxy is unsupported, so its import, config and panel
        // folder rows are absent.
        QCOMPARE(f.row(4).subtitle, u"仅 Android TV 支持"_qs);
        for (int n : {12, 13, 14})
            QVERIFY2(!f.row(n).shown, qPrintable(QString::number(n)));
        QVERIFY(f.row(3).ruleOnly && f.row(10).ruleOnly);
        QCOMPARE(f.row(5).subtitle, u"未设置（用于 TMDB 高分/热门栏目）"_qs);
        QCOMPARE(f.row(5).controlText, u"设置"_qs);
        QCOMPARE(f.row(6).subtitle, u"未设置（将以 DIRECT 模式启动）"_qs);
        QCOMPARE(f.row(7).subtitle, u"未设置订阅时无效"_qs);
        // The node filter is on by default, even though its subtitle says it has no effect without
        // a subscription.
        QVERIFY(f.row(7).on);
        QCOMPARE(f.row(8).subtitle, u"未添加（命中的域名/IP 将走代理）"_qs);
        QCOMPARE(f.row(8).controlText, u"添加"_qs);
        QCOMPARE(f.row(11).subtitle, u"查看内核路径/ABI/日志（排查启动 -6）"_qs);
    }

    void busyFlagsDisableOnlyTheirRows()
    {
        TvFixture f;
        // The file picker of the core import holds the proxy flag while it is open.
        QTemporaryDir dir;
        // Kept without awaiting, so the operation stays suspended at its open picker while the
        // flags are checked.
        QCoro::Task<> importing = f.c->importMihomoBinary();
        QVERIFY(waitForDialog(u"选择 mihomo 可执行文件"_qs));
        QVERIFY(f.c->proxyBusy());
        for (int n : {4, 6, 7, 8, 9, 11, 12})
            QVERIFY2(!f.row(n).enabled, qPrintable(QString::number(n)));
        // Row 13 belongs to the proxy too but stays enabled, and row 5, the TMDB key, is
        // independent of the proxy flag.
        for (int n : {1, 2, 5, 13})
            QVERIFY2(f.row(n).enabled, qPrintable(QString::number(n)));
        // A second proxy operation returns at once without asking anything.
        f.run(f.c->editTvProxySubscriptionUrl());
        // Still one title, so the second call opened no dialog of its own.
        QCOMPARE(f.asked, QStringList{u"选择 mihomo 可执行文件"_qs});
        f.pickingFile(std::move(importing), u"选择 mihomo 可执行文件"_qs, emptyFile(dir, u"mihomo"_qs));
        QTRY_VERIFY(!f.c->proxyBusy());
        QCOMPARE(f.snacks.size(), 1);
        QVERIFY2(f.snacks.first().startsWith(u"导入失败："_qs) && f.snacks.first().contains(u"仅 Android TV 支持"),
                 qPrintable(f.snacks.first()));

        // The remote flag disables row 1 alone, seen at the moment it is set.
        QList<QList<bool>> whileBusy;
        // By the time the await returns, the flag is cleared again. The rows are therefore sampled
        // inside the change signal, while the flag is still set.
        QObject::connect(f.c.get(), &SettingsTvController::changed, [&] {
            if (f.c->remoteBusy())
                whileBusy.append({f.row(1).enabled, f.row(4).enabled, f.row(5).enabled, f.row(6).enabled});
        });
        f.run(f.c->setTvRemoteEnabled(true));
        QVERIFY(!whileBusy.isEmpty());
        QCOMPARE(whileBusy.first(), (QList<bool>{false, true, true, true}));
        QVERIFY(!f.c->remoteBusy());
    }

    // ---- Remote control

    void remoteSwitchStartsStopsAndUndoesAFailedStart()
    {
        TvFixture f;
        f.run(f.c->setTvRemoteEnabled(true));
        QVERIFY(f.remote.isRunning());
        QVERIFY(f.state().settings().tvRemoteEnabled);
        QCOMPARE(f.row(1).subtitle, u"已开启：192.168.1.20:"_qs + QString::number(*f.remote.port()));
        f.run(f.c->setTvRemoteEnabled(false));
        QVERIFY(!f.remote.isRunning());
        QVERIFY(!f.state().settings().tvRemoteEnabled);
        QVERIFY(f.snacks.isEmpty());

        // An address of no interface here: neither the port nor a free one can be bound.
        f.remote.setListenAddress(QHostAddress(u"192.0.2.1"_qs));
        f.run(f.c->setTvRemoteEnabled(true));
        // The switch is stored as on and then taken back when the start fails, so the state ends
        // up matching the stopped server.
        QTRY_VERIFY(!f.state().settings().tvRemoteEnabled);
        QVERIFY(!f.remote.isRunning());
        QCOMPARE(f.snacks.size(), 1);
        QVERIFY2(f.snacks.first().startsWith(u"手机扫码控制切换失败："_qs), qPrintable(f.snacks.first()));
        QVERIFY(!f.c->remoteBusy());
    }

    void qrDialogReadsTheAddressWhenPressed()
    {
        TvFixture f;
        f.run(f.c->setTvRemoteEnabled(true));
        // The address has a value here because the server runs and the list holds one entry.
        const QUrl address = *f.remote.firstRemoteUrl();
        QVERIFY(address.query().startsWith(u"token="));
        f.clicking(f.c->showTvRemoteQrDialog(), u"手机扫码控制"_qs, u"关闭"_qs);
        QCOMPARE(f.qrShown, QList<QUrl>{address});

        // The address went away after the row was built: a snack bar instead of the dialog.
        f.addresses.clear();
        f.run(f.remote.stop());
        f.run(f.remote.start(f.state()));
        f.run(f.c->showTvRemoteQrDialog());
        // The count is unchanged, so no second dialog was shown.
        QCOMPARE(f.qrShown.size(), 1);
        QCOMPARE(f.snacks, QStringList{u"未获取到局域网地址，请检查网络连接后重试"_qs});
    }

    void qrCodeScansBackToThePairingAddress()
    {
        const QUrl address(u"http://192.168.1.20:17890/?token=abcdefghij0123456789"_qs);
        QWidget window;
        window.resize(600, 700);
        window.show();
        SettingsTvWidgetDialogs dialogs(&window);
        // Started without awaiting, because the dialog must stay open while its contents are
        // examined.
        startGuarded(dialogs.showRemoteQr(address));
        QDialog *dialog = nullptr;
        // The assignment inside the condition repeats the lookup on every retry, until the dialog
        // both exists and is visible.
        QTRY_VERIFY((dialog = window.findChild<QDialog *>(u"tvRemoteQrDialog"_qs)) && dialog->isVisible());
        QLabel *panel = dialog->findChild<QLabel *>(u"qrPanel"_qs);
        QVERIFY(panel);
        QCOMPARE(panel->pixmap().size(), QSize(240, 240));
        QCOMPARE(dialog->findChild<QLabel *>(u"pairingAddress"_qs)->text(), address.toString());

        QTemporaryDir dir;
        const QString png = dir.filePath(u"qr.png"_qs);
        // Grabs the widget as it is drawn instead of saving its pixmap, so the scan covers what a
        // phone camera would see on the screen.
        QVERIFY(panel->grab().save(png));
        QProcess zbar;
        // `--raw` leaves out the prefix naming the code type and `-q` the summary, so only the
        // decoded text and a line end remain, and the line end is trimmed below.
        zbar.start(u"zbarimg"_qs, {u"--raw"_qs, u"-q"_qs, png});
        QVERIFY(zbar.waitForFinished(30000));
        QCOMPARE(QString::fromUtf8(zbar.readAllStandardOutput()).trimmed(), address.toString());

        for (QPushButton *b : dialog->findChildren<QPushButton *>())
            if (b->text() == u"关闭")
                b->click();
        // Waits until the dialog is no longer a child of the window, which is more than being
        // hidden.
        QTRY_VERIFY(!window.findChild<QDialog *>(u"tvRemoteQrDialog"_qs));
    }

    // ---- Built-in proxy

    void proxySwitchPanelAndImportFailHereAndSayWhy()
    {
        TvFixture f;
        f.run(f.c->setTvBuiltInProxyEnabled(true));
        // The switch falls back to off because the proxy cannot start here.
        QTRY_VERIFY(!f.state().settings().tvBuiltInProxyEnabled);
        f.run(f.c->openBuiltInProxyPanel());
        f.pickingFile(f.c->importMihomoBinary(), u"选择 mihomo 可执行文件"_qs, QString()); // nothing picked: nothing said
        // Three operations give two messages: the cancelled picker adds none.
        QCOMPARE(f.snacks, (QStringList{u"内置代理切换失败：仅 Android TV 支持"_qs, u"打开代理面板失败：仅 Android TV 支持"_qs}));
        QVERIFY(f.panels.isEmpty());
        QVERIFY(!f.c->proxyBusy());
    }

    void subscriptionAndNodeFilterAreStoredForTheNextStart()
    {
        TvFixture f;
        // The spaces around the address are there to show that it is trimmed before it is stored.
        f.typing(f.c->editTvProxySubscriptionUrl(), u"订阅地址"_qs, u"subscriptionUrl"_qs, u"  https://sub.example/a  "_qs);
        QCOMPARE(f.proxy.subscriptionUrl(), u"https://sub.example/a"_qs);
        QCOMPARE(f.row(6).subtitle, u"https://sub.example/a"_qs);
        QCOMPARE(f.row(6).controlText, u"编辑"_qs);
        QCOMPARE(f.row(7).subtitle, u"已开启：隐藏 2x/3x/倍率2… 节点"_qs);
        // Cancelling leaves the address as it is and adds no message, which is why the four
        // operations of this test give three.
        f.clicking(f.c->editTvProxySubscriptionUrl(), u"订阅地址"_qs, u"取消"_qs);
        f.typing(f.c->editTvProxySubscriptionUrl(), u"订阅地址"_qs, u"subscriptionUrl"_qs, QString()); // emptied
        QVERIFY(f.proxy.subscriptionUrl().isEmpty());
        f.run(f.c->setTvProxyExcludeHighMultiplierNodes(false));
        QVERIFY(!f.c->excludeHighMultiplierNodes());
        // Read from the store under its own key as well, so the value is known to be saved and not
        // just held by the controller.
        QCOMPARE(f.st.store->getBool(BuiltInProxyService::excludeHighMultiplierKey.toString()), std::optional<bool>(false));
        QCOMPARE(f.snacks, (QStringList{u"已保存订阅地址（下次启动内置代理生效）"_qs, u"已清空订阅地址"_qs, u"已更新节点筛选"_qs}));
    }

    void mediaServerLinesAreParsedCountedAndCleared()
    {
        TvFixture f;
        const QString text = u"10.0.0.0/8\n1.2.3.4\nhttps://1.2.3.4:8443/x\n*.Foo.\nbad line\n[::1]:80"_qs;
        const QString title = u"自定义域名/IP"_qs, field = u"mediaServerLines"_qs;
        f.typing(f.c->editTvProxyMediaServerLines(), title, field, text);
        // The order is that of the text and not of the input: "domain:" comes before "ip:", and
        // "1." before "10".
        QCOMPARE(f.c->mediaServerLines(), (QStringList{u"domain:foo"_qs, u"ip:1.2.3.4/32"_qs, u"ip:10.0.0.0/8"_qs}));
        // The count covers all three entries, but only the first two are named, without their
        // "domain:" or "ip:" prefix, and the ellipsis stands for the rest.
        QCOMPARE(f.row(8).subtitle, u"已添加 3 条：foo、1.2.3.4/32…"_qs);
        QCOMPARE(f.row(8).controlText, u"管理"_qs);
        f.typing(f.c->editTvProxyMediaServerLines(), title, field, text); // all already stored
        f.typing(f.c->editTvProxyMediaServerLines(), title, field, u"   "_qs); // blank
        // Neither saving known lines again nor saving blanks removes anything. Only the clear
        // button empties the list.
        QCOMPARE(f.c->mediaServerLines().size(), 3);
        f.clicking(f.c->editTvProxyMediaServerLines(), title, u"清空"_qs);
        QVERIFY(f.c->mediaServerLines().isEmpty());
        QVERIFY(f.proxy.mediaServerLines().isEmpty());
        QCOMPARE(f.row(8).subtitle, u"未添加（命中的域名/IP 将走代理）"_qs);
        QCOMPARE(f.linesPreviews.first(), u"未添加"_qs);
        QCOMPARE(f.linesPreviews.at(1), u"foo\n1.2.3.4/32\n10.0.0.0/8"_qs);
        // The dialog opened four times. The clear button is missing only the first time, when
        // nothing was stored yet.
        QCOMPARE(f.linesClearOffered, (QList<bool>{false, true, true, true}));
        QCOMPARE(f.snacks, (QStringList{u"已添加 3 条线路（下次启动内置代理生效）"_qs, u"未识别到有效线路"_qs,
                                        u"未识别到有效线路"_qs, u"已清空线路"_qs}));
    }

    void linesSubtitle_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("subtitle");
        // Two entries are the most that are named, so the ellipsis starts with the third.
        QTest::newRow("two") << QStringList{u"domain:a.com"_qs, u"ip:1.2.3.4/32"_qs} << u"已添加 2 条：a.com、1.2.3.4/32"_qs;
        QTest::newRow("three") << QStringList{u"domain:a.com"_qs, u"domain:b.com"_qs, u"domain:c.com"_qs}
                               << u"已添加 3 条：a.com、b.com…"_qs;
    }
    void linesSubtitle()
    {
        QFETCH(QStringList, lines);
        QFETCH(QString, subtitle);
        QCOMPARE(SettingsTvController::mediaServerLinesSubtitle(lines), subtitle);
    }

    void diagnosticsShowTheReportAndCopyKeepsTheDialog()
    {
        TvFixture f;
        f.runAnswering(f.c->showBuiltInProxyDiagnostics(), [] {
            QDialog *d = waitForDialog(u"内核诊断（mihomo）"_qs);
            QVERIFY(d);
            QVERIFY(clickDialogButton(d, u"复制"_qs));
            QVERIFY(d->isVisible()); // "复制" keeps it open
            QVERIFY(clickDialogButton(d, u"关闭"_qs));
        });
        QCOMPARE(f.diagnostics.size(), 1);
        QVERIFY2(f.diagnostics.first().contains(u"unsupported"), qPrintable(f.diagnostics.first()));
        // Compares the copied text with the text on the dialog, so the user copies exactly what is
        // shown.
        QCOMPARE(f.copied, f.diagnostics);
        QCOMPARE(f.snacks, QStringList{u"已复制诊断信息"_qs});
        QVERIFY(!f.c->proxyBusy());
    }

    // ---- TMDB key

    void maskApiKey_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("shown");
        QTest::newRow("empty") << u"  "_qs << QString();
        QTest::newRow("short") << u"abc"_qs << u"••••••"_qs;
        // Eight characters is the longest key hidden completely. Showing four at each end would
        // reveal all of it.
        QTest::newRow("eight") << u"abcdefgh"_qs << u"••••••"_qs;
        // From nine characters on, the first and last four are shown. The dots between them are
        // always four, here for the single letter "e", so they do not tell the key's length.
        QTest::newRow("nine") << u"abcdefghi"_qs << u"abcd••••fghi"_qs;
        QTest::newRow("trimmed") << u" 0123456789abcdef "_qs << u"0123••••cdef"_qs;
    }
    void maskApiKey()
    {
        QFETCH(QString, key);
        QFETCH(QString, shown);
        QCOMPARE(SettingsTvController::maskApiKeyForDisplay(key), shown);
    }

    void tmdbKeyIsSavedTrimmedAndCleared()
    {
        TvFixture f;
        const QString title = u"TMDB API Key / Token"_qs, field = u"tmdbApiKey"_qs;
        f.typing(f.c->editTmdbApiKey(), title, field, u"  0123456789abcdef  "_qs);
        QCOMPARE(f.state().tmdbApiKey(), u"0123456789abcdef"_qs);
        QCOMPARE(f.row(5).subtitle, u"已设置：0123••••cdef"_qs);
        QCOMPARE(f.row(5).controlText, u"编辑"_qs);
        // The key lives in the secret store, never in the settings file.
        QCOMPARE(await(f.st.secrets.read(u"tmdbApiKey_v1"_qs)), std::optional<QString>(u"0123456789abcdef"_qs));
        QFile settings(f.st.settingsPath());
        // A settings file that cannot be opened, for example because none has been written, counts
        // as not containing the key.
        QVERIFY(!settings.open(QIODevice::ReadOnly) || !settings.readAll().contains("0123456789abcdef"));
        f.clicking(f.c->editTmdbApiKey(), title, u"取消"_qs); // dismissed
        QCOMPARE(f.state().tmdbApiKey(), u"0123456789abcdef"_qs);
        f.typing(f.c->editTmdbApiKey(), title, field, QString()); // emptied
        QVERIFY(f.state().tmdbApiKey().isEmpty());
        QCOMPARE(f.row(5).subtitle, u"未设置（用于 TMDB 高分/热门栏目）"_qs);
        // The field opens with the full key, not the masked form. The third entry shows that the
        // cancelled dialog before it had changed nothing.
        QCOMPARE(f.currentKeys, (QStringList{QString(), u"0123456789abcdef"_qs, u"0123456789abcdef"_qs}));
        QCOMPARE(f.snacks, (QStringList{u"已保存自定义 TMDB API Key"_qs, u"已清除 TMDB API Key"_qs}));
    }

    // ---- Focus frame and background rows

    void focusRadiusFollowsTheScale_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("radius");
        QTest::newRow("0.5") << 0.5 << 14.0;
        // The radius does not grow in proportion to the scale: half the scale takes 4 off 18, and
        // double adds only 4.
        QTest::newRow("1.0") << 1.0 << 18.0;
        QTest::newRow("2.0") << 2.0 << 22.0;
    }
    void focusRadiusFollowsTheScale()
    {
        QFETCH(double, scale);
        QFETCH(double, radius);
        QCOMPARE(SettingsTvController::focusRadius(scale), radius);
    }

    void colorText_data()
    {
        QTest::addColumn<qint64>("argb");
        QTest::addColumn<QString>("text");
        // The value needs 64 bits because a fully opaque colour is larger than a signed 32-bit
        // integer can hold.
        QTest::newRow("default") << qint64(0xFF0B0B0B) << u"#FF0B0B0B"_qs;
        // Eight digits are always written. Without the padding this value would read "#FF" and
        // lose its alpha part.
        QTest::newRow("zero padded") << qint64(0x000000FF) << u"#000000FF"_qs;
    }
    void colorText()
    {
        QFETCH(qint64, argb);
        QFETCH(QString, text);
        QCOMPARE(SettingsTvController::colorText(argb), text);
    }

    void backgroundModeImageAndRandomApi()
    {
        TvFixture f;
        // Reads the state on each call, so the comparisons below follow the counter step by step.
        const auto nonce = [&] { return f.state().settings().tvBackgroundRandomNonce; };
        f.run(f.c->chooseTvBackgroundMode(TvBackgroundMode::RandomApi));
        QCOMPARE(f.state().settings().tvBackgroundMode, TvBackgroundMode::RandomApi);
        QCOMPARE(nonce(), 1);
        f.run(f.c->chooseTvBackgroundMode(TvBackgroundMode::Image));
        // Choosing the image mode does not raise the counter. Only the steps that ask for a new
        // random image do.
        QCOMPARE(nonce(), 1);

        f.typing(f.c->editTvBackgroundRandomApi(), u"随机背景 API"_qs, u"tvBackgroundRandomApi"_qs,
                 u"  https://img.example/r  "_qs);
        QCOMPARE(f.state().settings().tvBackgroundRandomApiUrl, u"https://img.example/r"_qs);
        // Saving the address raises the counter even though the image mode is the one selected at
        // this point.
        QCOMPARE(nonce(), 2);
        f.typing(f.c->editTvBackgroundRandomApi(), u"随机背景 API"_qs, u"tvBackgroundRandomApi"_qs,
                 QString()); // empty: the default address, and a new image
        QCOMPARE(f.state().settings().tvBackgroundRandomApiUrl, defaultTvBackgroundRandomApiUrl.toString());
        QCOMPARE(nonce(), 3);
        f.run(f.c->nextTvBackgroundImage());
        QCOMPARE(nonce(), 4);

        f.typing(f.c->editTvBackgroundImage(), u"背景图片"_qs, u"tvBackgroundImage"_qs, u" /pics/a.png "_qs);
        QCOMPARE(f.c->tvBackgroundImageSubtitle(), u"/pics/a.png"_qs);
        f.clicking(f.c->editTvBackgroundImage(), u"背景图片"_qs, u"清空"_qs);
        QCOMPARE(f.c->tvBackgroundImageSubtitle(), u"未设置"_qs);

        f.clicking(f.c->pickTvBackgroundColor(), u"选择背景颜色"_qs, u"深蓝"_qs);
        QCOMPARE(f.state().settings().tvBackgroundColor, qint64(0xFF0B1020));
    }

    void backgroundSlidersKeepAPendingValueUntilRelease()
    {
        TvFixture f;
        // Both sliders start at their default values, so there is nothing to reset.
        QVERIFY(!f.c->resetEnabled(TvBackgroundSlider::Opacity));
        QVERIFY(!f.c->resetEnabled(TvBackgroundSlider::Blur));
        f.c->drag(TvBackgroundSlider::Opacity, 0.5);
        QCOMPARE(f.c->shownValue(TvBackgroundSlider::Opacity), 0.5);
        // A drag changes only the shown value. The stored opacity stays at 1.0 until the release,
        // so dragging does not write settings at every step.
        QCOMPARE(f.state().settings().tvBackgroundOpacity, 1.0);
        f.run(f.c->release(TvBackgroundSlider::Opacity, 0.5));
        QVERIFY(!f.c->pending(TvBackgroundSlider::Opacity));
        QCOMPARE(f.state().settings().tvBackgroundOpacity, 0.5);
        QVERIFY(f.c->resetEnabled(TvBackgroundSlider::Opacity));
        f.run(f.c->reset(TvBackgroundSlider::Opacity));
        QCOMPARE(f.state().settings().tvBackgroundOpacity, 1.0);

        f.c->drag(TvBackgroundSlider::Blur, 45);
        // The dragged 45 is cut to 30, the upper end of the blur range.
        QCOMPARE(f.c->shownValue(TvBackgroundSlider::Blur), 30.0);
        // A drag that ends on the stored value notifies nobody.
        const int before = f.st.notifications;
        // The value passed to the release counts, not the one dragged before it: 0 equals the
        // stored blur, so nothing is written.
        f.run(f.c->release(TvBackgroundSlider::Blur, 0));
        QCOMPARE(f.st.notifications, before);
    }

    // ---- The page in both layouts

    void pageShowsTheTvSectionOnlyInTheTvLayout()
    {
        for (const bool tv : {false, true}) {
            // Both fixtures are built anew for each layout, so the second round starts from
            // default settings.
            SettingsPageFixture pf;
            TvFixture f;
            SettingsPageServices s = pf.services();
            s.tvMode = tv;
            // The server and the proxy come from `f`, so the test can watch them directly, while
            // the page's other services come from `pf`.
            s.tvRemote = &f.remote;
            s.builtInProxy = &f.proxy;
            auto *page = new SettingsPage(s, pf.window.get());
            pf.page = page;
            pf.window->resize(1000, 800);
            page->resize(1000, 800);
            pf.window->show();
            QCoreApplication::processEvents();

            QStringList titles;
            // Only direct children of the body are sections. The names start with "section:",
            // whose 8 characters are cut off to leave the title.
            for (QWidget *w : page->scaffold()->body()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
                if (w->objectName().startsWith(u"section:"))
                    titles.append(w->objectName().mid(8));
            QCOMPARE(titles.first(), tv ? u"TV 专区"_qs : u"外观"_qs);
            QCOMPARE(bool(page->findChild<QWidget *>(u"themeSelector"_qs)), !tv);
            QCOMPARE(bool(page->findChild<QWidget *>(u"tvBackgroundMode"_qs)), tv);
            QCOMPARE(bool(page->tvController()), tv);
            // The remaining checks need the TV rows, which the other layout does not build.
            if (!tv)
                continue;
            // Framed rows take the focus decoration; the config and panel folder rows do not.
            QWidget *remoteRow = page->findChild<QWidget *>(u"tvRow:1"_qs);
            // The frame wraps the row from outside, so it is found as the row's parent.
            QVERIFY(qobject_cast<TvFocusFrame *>(remoteRow->parentWidget()));
            QVERIFY(!qobject_cast<TvFocusFrame *>(page->findChild<QWidget *>(u"tvRow:13"_qs)->parentWidget()));
            // Row 2 exists from the start but is hidden until the server runs. `isVisibleTo` asks
            // about the row's own state within the page, whether or not it is scrolled into view.
            QVERIFY(!page->findChild<QWidget *>(u"tvRow:2"_qs)->isVisibleTo(page));

            // Choosing "纯色" shows the colour row with its value and the opacity row only.
            page->findChild<QPushButton *>(u"tvMode:solid"_qs)->click();
            // The colour row appears only after the chosen mode has taken effect, so the test
            // waits for it instead of checking at once.
            QTRY_VERIFY(page->row(u"背景颜色"_qs));
            QCOMPARE(page->row(u"背景颜色"_qs)->subtitleLabel()->text(), u"#FF0B0B0B"_qs);
            QVERIFY(page->findChild<QWidget *>(u"row:tv背景透明度"_qs)->isVisibleTo(page));
            QVERIFY(!page->findChild<QWidget *>(u"row:tv背景模糊度"_qs)->isVisibleTo(page));

            // The section follows the remote server live.
            page->findChild<QWidget *>(u"tvRow:1"_qs)->findChild<QCheckBox *>(u"switch"_qs)->click();
            QTRY_VERIFY(f.remote.isRunning());
            QTRY_VERIFY(page->findChild<QWidget *>(u"tvRow:2"_qs)->isVisibleTo(page));
            auto *tvRow1 = static_cast<SettingsRow *>(page->findChild<QWidget *>(u"tvRow:1"_qs));
            // The subtitle is compared up to the port, which differs from run to run.
            QTRY_VERIFY(tvRow1->subtitleLabel()->text().startsWith(u"已开启：192.168.1.20:"));
            // The page uses the server and the proxy of `f`, so it is deleted before that server
            // is stopped.
            delete page;
            await(f.remote.stop());
            f.run(f.state().tvSettings().setTvRemoteEnabled(false));
        }
    }
};

// The Q_OBJECT class is defined in a .cpp file, so the .moc include has to follow it for the test
// slots to be found.
QTEST_MAIN(TestSettingsTv)
#include "tst_settings_tv.moc"
