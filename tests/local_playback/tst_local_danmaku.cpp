/*
 * Tests LocalDanmakuController with a demo danmaku server and a real stage: file hashing, timing,
 * choice of source, online and manual matching, and the reset at a file start. Sources come in
 * from an XML file or from the server; drain() then hands the selected source's due comments to
 * the stage, and syncCursor() repositions after a jump. The Fixture answers the controller's
 * questions about position, duration, current entry and search dialog from its own fields, so a
 * test sets a field and then calls the controller. Texts meant for the user are collected in
 * messages.
 */
#include "await.h"
#include "demo_danmaku_server.h"
#include "temp_app_dirs.h"

#include "app/pages/local_playback/local_danmaku_controller.h"
#include "core/secret_store.h"
#include "core/settings_store.h"
#include "player/danmaku/danmaku_stage_state.h"
#include "player/danmaku/online_danmaku_loader.h"
#include "state/app_state.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using namespace tavimo;
using namespace tavimo::test;
using namespace std::chrono_literals;
using Micros = std::chrono::microseconds;

namespace {

// Ends the whole run if the file can't be opened, because a test going on without its input would
// fail later for a misleading reason.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    f.write(bytes);
}

// Comments at 0, 2, 8.5, 9, 12 and 13 s.
const QByteArray timelineXml = "<i><d p=\"0,1\">a</d><d p=\"2,1\">b</d><d p=\"8.5,1\">c</d><d p=\"9,1\">d</d>"
                               "<d p=\"12,1\">e</d><d p=\"13,1\">f</d></i>";

// The controller is declared after the state, server and stage it works with, so it is destroyed
// before them.
struct Fixture
{
    TempAppDirs dirs;
    SettingsStore store{dirs.root() + u"/settings.json"};
    InMemorySecretStore secrets;
    AppState state{store, secrets};
    DemoDanmakuServer server;
    DanmakuStageState stage;
    Micros position{0};
    Micros duration{0};
    std::optional<LocalPlaylistEntry> current;
    std::optional<DandanplaySearchCandidate> chosen;
    QStringList dialogCalls;
    std::unique_ptr<LocalDanmakuController> danmaku;
    QStringList messages;

    Fixture()
    {
        await(state.loadFromStorage());
        // Online requests go to the demo server; a test that wants no API has to empty this list
        // again.
        await(state.danmakuSettings().setDanmakuApiUrls({server.baseUrl().toString()}));
        stage.setSize(1280, 720);
        stage.setBaseFont(QFont());
        LocalDanmakuController::Context context;
        // The callbacks read the fields at the time of the call, so a test may change position,
        // duration or current after construction.
        context.position = [this] { return position; };
        context.duration = [this] { return duration; };
        context.currentEntry = [this] { return current; };
        // Stands in for the search dialog: it records "urls|keyword" and returns the prepared
        // answer at once. An empty chosen acts as a dismissed dialog.
        context.searchDialog = [this](QStringList urls, QString keyword)
            -> QCoro::Task<std::optional<DandanplaySearchCandidate>> {
            dialogCalls.append(urls.join(u',') + u'|' + keyword);
            // A copy: the fixture's answer serves several calls.
            std::optional<DandanplaySearchCandidate> answer = chosen;
            co_return answer;
        };
        danmaku = std::make_unique<LocalDanmakuController>(state, context);
        danmaku->setStage(&stage);
        stage.setParams(danmaku->stageParams(1.0));
        QObject::connect(danmaku.get(), &LocalDanmakuController::snackBar,
                         [this](const QString &text) { messages.append(text); });
    }

    // The file name matters beyond the path, since an imported source is selected by it when the
    // remembered name is "A.xml".
    QString xml(const QString &name, const QByteArray &body = timelineXml)
    {
        const QString path = dirs.tmp() + u'/' + name;
        QDir().mkpath(dirs.tmp());
        writeFile(path, body);
        return path;
    }

    // A 1 KiB file named after a demo movie, so the fake API matches it.
    LocalPlaylistEntry movieFile()
    {
        const DemoDanmakuEpisode &movie = movieEpisode();
        const QString path = dirs.tmp() + u'/' + movie.animeTitle + u".mp4";
        QDir().mkpath(dirs.tmp());
        writeFile(path, QByteArray(1024, 'm'));
        // The size given here equals the bytes written, and the match request is later checked
        // against both.
        return LocalPlaylistEntry{path, QFileInfo(path).fileName(), 1024, {}};
    }

    // A movie is recognised by its two titles being equal. Without one the run ends, as qFatal
    // does not return.
    const DemoDanmakuEpisode &movieEpisode() const
    {
        for (const DemoDanmakuEpisode &e : server.episodes())
            if (e.animeTitle == e.episodeTitle)
                return e;
        qFatal("demo danmaku server has no movie");
    }

    // Counts what is on the stage now, which can be fewer than the comments handed over.
    int shownComments() const { return int(stage.activeScrolling().size() + stage.activeStatic().size()); }
};

} // namespace

class TestLocalDanmaku : public QObject
{
    Q_OBJECT
private slots:
    void fileHashCoversExactlyTheFirst16MiB_data()
    {
        QTest::addColumn<qint64>("size");
        // Only this row is longer than the limit: its last 4 MiB must not influence the hash. The
        // other two rows cover a file shorter than the limit and one with no bytes.
        QTest::newRow("20 MiB") << qint64(20 * 1024 * 1024);
        QTest::newRow("1 KiB") << qint64(1024);
        QTest::newRow("empty") << qint64(0);
    }
    void fileHashCoversExactlyTheFirst16MiB()
    {
        QFETCH(qint64, size);
        TempAppDirs dirs;
        QByteArray bytes(size, Qt::Uninitialized);
        // Fills every byte of the uninitialised array. The i / 4096 term makes neighbouring 4 KiB
        // blocks differ (byte 0 is 0, byte 4096 is 1), so swapped or repeated blocks would change
        // the hash.
        for (qint64 i = 0; i < size; ++i)
            bytes[i] = char((i * 7 + i / 4096) & 0xff);
        const QString path = dirs.root() + u"/clip.bin";
        writeFile(path, bytes);
        // left() returns the whole array when it is shorter than 16 MiB, so the same expression
        // serves the small rows.
        const QByteArray expected =
            QCryptographicHash::hash(bytes.left(16 * 1024 * 1024), QCryptographicHash::Md5).toHex();
        QCOMPARE(LocalDanmakuController::computeFileHash16M(path), QString::fromLatin1(expected));
        // Checks the test data itself: if both hashes were equal, hashing the whole file would
        // pass unnoticed.
        if (size > 16 * 1024 * 1024)
            QVERIFY(expected != QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
        if (size == 0)
            QCOMPARE(expected, QByteArray("d41d8cd98f00b204e9800998ecf8427e"));
    }

    void offsetDecidesWhichCommentsAreDue_data()
    {
        QTest::addColumn<double>("offset");
        QTest::addColumn<int>("positionMs");
        QTest::addColumn<int>("due");
        // A comment is due when its time is at most position minus offset. Here 10 - 1.5 = 8.5,
        // which takes in 0, 2 and 8.5, so three. In the next row 2 - 3 is negative, yet the
        // comment at 0 still counts. With -2 the limit is 12 and five are due; 8.499 misses the
        // comment at 8.5 and leaves two.
        QTest::newRow("+1.5 s at 10 s: up to 8.5 s") << 1.5 << 10000 << 3;
        QTest::newRow("+3 s at 2 s: only time 0") << 3.0 << 2000 << 1;
        QTest::newRow("-2 s at 10 s: up to 12 s") << -2.0 << 10000 << 5;
        QTest::newRow("equal time is handed over") << 0.0 << 9000 << 4;
        QTest::newRow("no offset") << 0.0 << 8499 << 2;
    }
    void offsetDecidesWhichCommentsAreDue()
    {
        QFETCH(double, offset);
        QFETCH(int, positionMs);
        QFETCH(int, due);
        Fixture f;
        await(f.danmaku->importXmlFile(f.xml(u"t.xml"_qs)));
        f.danmaku->setOffsetSeconds(offset);
        // Synced after the offset is set, so that draining starts from the beginning of the
        // timeline with the new offset in force.
        f.danmaku->syncCursor(0us);
        f.danmaku->drain(std::chrono::milliseconds(positionMs));
        // The cursor counts the comments already passed, whereas the stage may show fewer of them;
        // hence the exact check here and only a range for the shown ones.
        QCOMPARE(f.danmaku->cursor(), due);
        const int shown = f.shownComments();
        QVERIFY(shown > 0 && shown <= due);
        // A second report at the same position hands nothing again.
        f.danmaku->drain(std::chrono::milliseconds(positionMs));
        QCOMPARE(f.shownComments(), shown);
    }

    void cursorSyncClearsTheStageAndWorksWhileOff()
    {
        Fixture f;
        await(f.danmaku->importXmlFile(f.xml(u"t.xml"_qs)));
        f.danmaku->drain(10s);
        QCOMPARE(f.shownComments(), 4);
        // Unlike drain(), a sync shows nothing and stops before a comment of exactly that time: 0,
        // 2, 8.5 and 9 are passed, so the cursor is 4 and the comment at 12 is still to come.
        f.danmaku->syncCursor(12s);
        QCOMPARE(f.shownComments(), 0);
        QCOMPARE(f.danmaku->cursor(), 4);

        f.danmaku->setEnabled(false, false);
        // While switched off, a sync still moves the cursor but drain() leaves it alone. After
        // switching on again, draining to 13 s therefore goes on from 1 and reaches 6.
        f.danmaku->syncCursor(1s);
        QCOMPARE(f.danmaku->cursor(), 1);
        f.danmaku->drain(13s);
        QCOMPARE(f.danmaku->cursor(), 1);
        f.danmaku->setEnabled(true, false);
        f.stage.setParams(f.danmaku->stageParams(1.0));
        f.danmaku->drain(13s);
        QCOMPARE(f.danmaku->cursor(), 6);
        // The setting stays as it was: only the desktop panel stores the switch.
        QCOMPARE(f.state.settings().danmakuEnabled, true);
    }

    void pauseStateReachesTheStageOnlyOnChange()
    {
        Fixture f;
        QSignalSpy repaints(&f.stage, &DanmakuStageState::repaintRequested);
        f.danmaku->applyPauseState(true);
        QVERIFY(f.stage.isPaused());
        // The count after the first change is the reference, so the test doesn't depend on how
        // many repaints one change requests.
        const qsizetype afterFirst = repaints.size();
        f.danmaku->applyPauseState(true);
        QCOMPARE(repaints.size(), afterFirst);
        f.danmaku->applyPauseState(false);
        QVERIFY(!f.stage.isPaused());
    }

    void adoptionFollowsTheRememberedName_data()
    {
        QTest::addColumn<bool>("remember");
        QTest::addColumn<QString>("selected");
        QTest::newRow("remembering keeps A") << true << "A.xml";
        QTest::newRow("otherwise the last") << false << "B.xml";
    }
    void adoptionFollowsTheRememberedName()
    {
        QFETCH(bool, remember);
        Fixture f;
        await(f.state.danmakuSettings().setDanmakuRememberSelectedSource(remember));
        // The name is stored in both rows, so the remember flag alone decides. B is imported last
        // and would be selected without it.
        await(f.state.danmakuSettings().setDanmakuLastSelectedSourceName(u"A.xml"_qs));
        await(f.danmaku->importXmlFile(f.xml(u"A.xml"_qs)));
        await(f.danmaku->importXmlFile(f.xml(u"B.xml"_qs)));
        QCOMPARE(f.danmaku->sources().size(), 2);
        QTEST(f.danmaku->selectedSource()->name, "selected");
        QVERIFY(f.danmaku->enabled());
    }

    void importKeepsAFileEmptiedByTheBlockWords()
    {
        Fixture f;
        // The slashes mark a regular expression that matches any text. It is set before the
        // import, so the filter empties the source while the source itself stays in the list and
        // selected.
        await(f.state.danmakuSettings().setDanmakuBlockWords(u"/.*/"_qs));
        f.duration = 30s;
        await(f.danmaku->importXmlFile(f.xml(u"blocked.xml"_qs)));
        QCOMPARE(f.danmaku->sources().size(), 1);
        QCOMPARE(f.danmaku->sourceIndex(), 0);
        QVERIFY(f.danmaku->selectedSource()->items.isEmpty());
        f.danmaku->drain(20s);
        QCOMPARE(f.shownComments(), 0);
        QVERIFY(f.messages.isEmpty());
    }

    void heatmapNeedsADurationAndASelection()
    {
        Fixture f;
        await(f.danmaku->importXmlFile(f.xml(u"t.xml"_qs)));
        // The fixture's duration is still 0, which gives no heatmap even though a source is
        // selected.
        QVERIFY(f.danmaku->heatmap().isEmpty());
        f.duration = 20s;
        // Selecting the same source again has the heatmap built with the duration now known. It
        // has 80 values for 20 s here, and also for the 93 s file in the online test.
        f.danmaku->selectSource(0);
        QCOMPARE(f.danmaku->heatmap().size(), 80);
        // Removing the sources also switches danmaku off and sets the index to -1, the value for
        // no selection.
        f.danmaku->clearSources();
        QVERIFY(f.danmaku->heatmap().isEmpty());
        QVERIFY(!f.danmaku->enabled());
        QCOMPARE(f.danmaku->sourceIndex(), -1);
    }

    void onlineMatchSendsHashSizeNameAndDuration()
    {
        Fixture f;
        const LocalPlaylistEntry entry = f.movieFile();
        // Just under 94 s; the request must carry 93, so the fraction is cut off and not rounded.
        f.duration = Micros(93'999'999);
        f.position = 5s;
        await(f.danmaku->loadOnlineForFile(entry, true));
        QCOMPARE(f.messages, QStringList{u"已加载在线弹幕：1 个来源"_qs});
        QCOMPARE(f.danmaku->sources().size(), 1);
        QCOMPARE(f.danmaku->sourceIndex(), 0);
        QCOMPARE(f.danmaku->heatmap().size(), 80);

        const QList<RecordedRequest> requests = f.server.requests();
        // Compares only the end of the path, so a prefix in the server's base address does no
        // harm.
        const auto match = std::find_if(requests.begin(), requests.end(),
                                        [](const RecordedRequest &r) { return r.path.endsWith(u"/api/v2/match"); });
        QVERIFY(match != requests.end());
        const QJsonObject body = QJsonDocument::fromJson(match->body).object();
        QCOMPARE(body.value(u"fileHash").toString(),
                 QString::fromLatin1(QCryptographicHash::hash(QByteArray(1024, 'm'), QCryptographicHash::Md5).toHex()));
        QCOMPARE(body.value(u"fileSize").toInteger(), 1024);
        // The extension is removed before sending: the entry is called title.mp4, the request
        // holds the title alone.
        QCOMPARE(body.value(u"fileName").toString(), f.movieEpisode().animeTitle);
        QCOMPARE(body.value(u"videoDuration").toInteger(), 93);

        // A second load of the same file adds its sources again.
        await(f.danmaku->loadOnlineForFile(entry, false));
        QCOMPARE(f.danmaku->sources().size(), 2);
        // The second load ran without feedback, so the one message of the first load is still the
        // only one.
        QCOMPARE(f.messages.size(), 1);
    }

    void onlineMatchMessages_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("feedback");
        QTest::addColumn<QString>("expected"); // prefix; empty: no message
        QTest::newRow("no API") << "noApi" << true << QStringLiteral("请先在设置-弹幕中添加在线弹幕源");
        QTest::newRow("blank path") << "blank" << true << QStringLiteral("无法读取视频文件路径");
        QTest::newRow("URL path") << "url" << true << QStringLiteral("在线弹幕加载失败：");
        QTest::newRow("missing file") << "missing" << true << QStringLiteral("在线弹幕加载失败：");
        QTest::newRow("nothing matched") << "unknown" << true << QStringLiteral("未匹配到在线弹幕");
        QTest::newRow("server fails") << "fault" << true << QStringLiteral("在线弹幕加载失败：");
        QTest::newRow("automatic load stays silent") << "url" << false << QString();
        QTest::newRow("automatic load without API") << "noApi" << false << QString();
    }
    void onlineMatchMessages()
    {
        QFETCH(QString, kind);
        QFETCH(bool, feedback);
        QFETCH(QString, expected);
        Fixture f;
        // Starts from an entry that would match and changes one thing per kind, so each message
        // has a single cause. For "unknown" only the name changes: the file can still be read and
        // hashed, and the server finds nothing.
        LocalPlaylistEntry entry = f.movieFile();
        if (kind == u"noApi")
            await(f.state.danmakuSettings().setDanmakuApiUrls({}));
        else if (kind == u"blank")
            entry.path = u"  "_qs;
        else if (kind == u"url")
            entry.path = u"http://127.0.0.1:9/video.mp4"_qs;
        else if (kind == u"missing")
            entry.path += u".gone"_qs;
        else if (kind == u"unknown")
            entry.name = u"nothing-like-a-demo-title.mp4"_qs;
        else if (kind == u"fault")
            f.server.setFault(u"/api/v2/match"_qs, {.status = 500});
        await(f.danmaku->loadOnlineForFile(entry, feedback));
        if (expected.isEmpty()) {
            QVERIFY(f.messages.isEmpty());
        } else {
            // Exactly one message is expected, and only its start is compared because the text of
            // the error follows it.
            QCOMPARE(f.messages.size(), 1);
            QVERIFY2(f.messages.first().startsWith(expected), qPrintable(f.messages.first()));
        }
        // Holds for each kind, with or without feedback: a failed load leaves neither a source nor
        // a selection.
        QVERIFY(f.danmaku->sources().isEmpty());
        QCOMPARE(f.danmaku->sourceIndex(), -1);
    }

    // A load still running when another file starts must not give the new file its comments.
    void lateResultsOfAnEarlierFileAreDropped()
    {
        Fixture f;
        // The delay keeps the match request under way while the reset below runs.
        f.server.setFault(u"/api/v2/match"_qs, {.delayMs = 300});
        // A QCoro task starts running when called and not when awaited, so the load has already
        // begun before resetForFileStart().
        QCoro::Task<> loading = f.danmaku->loadOnlineForFile(f.movieFile(), true);
        f.danmaku->resetForFileStart();
        await(std::move(loading));
        QVERIFY(f.danmaku->sources().isEmpty());
        QCOMPARE(f.danmaku->sourceIndex(), -1);
        // Feedback was requested, yet an overtaken load must stay silent as well.
        QVERIFY(f.messages.isEmpty());
    }

    void manualMatch()
    {
        Fixture f;
        const DemoDanmakuEpisode &movie = f.movieEpisode();
        // Makes A.xml the remembered and selected source, so the later check can tell an explicit
        // match from the usual choice by name.
        await(f.state.danmakuSettings().setDanmakuRememberSelectedSource(true));
        await(f.state.danmakuSettings().setDanmakuLastSelectedSourceName(u"A.xml"_qs));
        await(f.danmaku->importXmlFile(f.xml(u"A.xml"_qs)));

        // Nothing current.
        await(f.danmaku->manualMatchForCurrent());
        // takeFirst() removes the message, so each following check sees only what its own step
        // produced.
        QCOMPARE(f.messages.takeFirst(), u"当前没有可匹配的视频"_qs);

        // chosen is still empty at this point, which makes the next call the dismissed case. The
        // recorded keyword is the title without the file extension.
        f.current = f.movieFile();
        // Dismissed dialog: nothing changes.
        await(f.danmaku->manualMatchForCurrent());
        QCOMPARE(f.dialogCalls, QStringList{f.server.baseUrl().toString() + u'|' + movie.animeTitle});
        QVERIFY(f.messages.isEmpty());

        // Host and port together form the label that appears in the name of the online source.
        const QString host = f.server.baseUrl().host() + u':' + QString::number(f.server.baseUrl().port());
        f.chosen = DandanplaySearchCandidate{f.server.baseUrl().toString(), host, movie.episodeId, movie.animeTitle,
                                             u"Full"_qs, std::nullopt};
        await(f.danmaku->manualMatchForCurrent());
        const QString title = movie.animeTitle + u" Full"_qs;
        QCOMPARE(f.messages.takeFirst(), u"已手动匹配并加载弹幕："_qs + title);
        QCOMPARE(f.danmaku->sources().size(), 2);
        // The new source wins over the remembered name.
        QCOMPARE(f.danmaku->sourceIndex(), 1);
        QCOMPARE(f.danmaku->selectedSource()->name, u"online("_qs + host + u"): "_qs + title);

        // Unlike an XML import, a manual match whose comments are all filtered out adds no source;
        // it reports that instead.
        await(f.state.danmakuSettings().setDanmakuBlockWords(u"/.*/"_qs));
        await(f.danmaku->manualMatchForCurrent());

        QCOMPARE(f.messages.takeFirst(), u"弹幕已加载但被过滤规则全部移除"_qs);
        await(f.state.danmakuSettings().setDanmakuBlockWords(QString()));

        // An id the server has no comments for gives a different message from a failing request.
        // The real id is put back afterwards, so the next step fails through the server fault
        // alone.
        f.chosen->episodeId = 999999999;
        await(f.danmaku->manualMatchForCurrent());
        QCOMPARE(f.messages.takeFirst(), u"该条目未返回可用弹幕"_qs);
        f.chosen->episodeId = movie.episodeId;

        // The wildcard covers the comment request whatever the episode id is.
        f.server.setFault(u"/api/v2/comment/*"_qs, {.status = 500});
        await(f.state.danmakuSettings().setDanmakuBlockWords(QString()));
        await(f.danmaku->manualMatchForCurrent());
        QVERIFY(f.messages.takeFirst().startsWith(u"手动匹配加载失败："_qs));
        // Still A.xml and the first online match: the filtered, the empty and the failed attempt
        // added nothing.
        QCOMPARE(f.danmaku->sources().size(), 2);
    }

    void panelBusyFlags()
    {
        Fixture f;
        // Without a current entry the press does nothing and says nothing.
        await(f.danmaku->loadOnlineFromPanel());
        QVERIFY(f.messages.isEmpty());
        QVERIFY(!f.danmaku->onlineLoading());

        f.current = f.movieFile();
        // Holds back one match request for 200 ms, long enough to look at the controller while the
        // load is running.
        f.server.setFault(u"/api/v2/match"_qs, {.delayMs = 200, .times = 1});
        QCoro::Task<> loading = f.danmaku->loadOnlineFromPanel();
        // Already set when the call returns, because the task has run up to its first wait.
        QVERIFY(f.danmaku->onlineLoading());
        // The manual search waits while an online load runs.
        await(f.danmaku->manualSearchFromPanel());
        QVERIFY(f.dialogCalls.isEmpty());
        await(std::move(loading));
        // The flag must be cleared when the load ends, or the manual search would stay blocked.
        QVERIFY(!f.danmaku->onlineLoading());
        QCOMPARE(f.danmaku->sources().size(), 1);
    }

    void fileStartResetsSourcesButKeepsOffsetAndCopiesSettings()
    {
        Fixture f;
        await(f.danmaku->importXmlFile(f.xml(u"t.xml"_qs)));
        f.danmaku->setOffsetSeconds(1.5);
        // The last argument tells whether the value is also stored in the settings. Opacity isn't
        // stored and returns to 1.0 at the reset, while the line count of 57 is stored and
        // survives.
        f.danmaku->setOpacity(0.3, false);
        f.danmaku->setMaxLines(57, true);
        // With the offset of 1.5 s the limit is 3.5 s, so the comments at 0 and 2 are due and the
        // stage has something to clear.
        f.danmaku->drain(5s);
        QVERIFY(f.shownComments() > 0);
        f.danmaku->resetForFileStart();
        QVERIFY(f.danmaku->sources().isEmpty());
        QCOMPARE(f.danmaku->cursor(), 0);
        QCOMPARE(f.shownComments(), 0);
        QCOMPARE(f.danmaku->offsetSeconds(), 1.5);
        QCOMPARE(f.danmaku->opacity(), 1.0); // the sheet's change lasted until the file start
        // The setting is written asynchronously, so its arrival is waited for.
        QTRY_COMPARE(f.state.settings().danmakuMaxLines, 57);
        QCOMPARE(f.danmaku->maxLines(), 57);
    }
};

// Creates the application object the tests need for fonts and the event loop. The moc file is
// included below because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestLocalDanmaku)
#include "tst_local_danmaku.moc"
