/*
 * Tests the track and version pickers in three steps: the functions that turn a media source into
 * entries, the dialog alone, and the actions that connect both to an episode controller. The
 * dialog hands back the value of the entry that was activated; the actions put it into the
 * controller's state and into the overrides stored for the series. Dialogs are opened from a
 * started coroutine, so the test can press keys while the dialog waits for an answer.
 */
#include "await.h"
#include "demo_media_server.h"
#include "temp_app_dirs.h"

#include "app/pages/detail/episode_detail_controller.h"
#include "app/pages/detail/tv_picker.h"
#include "app/pages/detail/tv_picker_actions.h"
#include "app/tv/tv_focusable.h"
#include "core/guarded_task.h"
#include "core/secret_store.h"
#include "core/settings_store.h"
#include "state/active_server_info.h"
#include "state/app_state.h"

#include <QApplication>
#include <QJsonDocument>
#include <QLabel>
#include <QTest>

using namespace tavimo;
using namespace tavimo::test;

namespace {

// Text that isn't a JSON object gives an empty object without an error.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}

QStringList labels(const QList<TvPickerEntry> &entries)
{
    QStringList out;
    for (const TvPickerEntry &e : entries)
        out << e.label;
    return out;
}

QList<bool> marks(const QList<TvPickerEntry> &entries)
{
    QList<bool> out;
    for (const TvPickerEntry &e : entries)
        out << e.selected;
    return out;
}

// The lambda gives QTRY_VERIFY a void function to return from when it fails. After a timeout the
// result is null.
TvPickerDialog *openPicker()
{
    TvPickerDialog *dialog = nullptr;
    [&] { QTRY_VERIFY((dialog = qobject_cast<TvPickerDialog *>(QApplication::activeModalWidget()))); }();
    return dialog;
}

// The entries in the order they stand in the dialog.
QList<TvFocusable *> entriesOf(TvPickerDialog *dialog)
{
    QList<TvFocusable *> entries = dialog->findChildren<TvFocusable *>(u"tvPickerEntry"_qs);
    // Global positions are compared, because y() alone is relative to each entry's own parent.
    std::sort(entries.begin(), entries.end(),
              [](QWidget *a, QWidget *b) { return a->mapToGlobal(QPoint()).y() < b->mapToGlobal(QPoint()).y(); });
    return entries;
}

// Moves down the list by arrow keys to the entry at that position and activates it.
void chooseByKeys(TvPickerDialog *dialog, int position)
{
    const QList<TvFocusable *> entries = entriesOf(dialog);
    QTRY_VERIFY(entries.first()->hasFocus());
    // Counts from the first entry, which has the focus when the dialog opens. Each step waits for
    // the focus before the next key, so a slow move can't make two presses count as one.
    for (int i = 0; i < position; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QTRY_VERIFY(entries[i + 1]->hasFocus());
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
}

// Started on first use, by the one slot that needs a server.
DemoMediaServer &demo()
{
    static DemoMediaServer server({.makeClips = false});
    return server;
}

} // namespace

class TestTvPickers : public QObject
{
    Q_OBJECT
private slots:
    void streamEntries()
    {
        const QJsonObject source = json(R"({"MediaStreams": [
            {"Type": "Subtitle", "Index": 2, "DisplayTitle": "English", "Codec": " srt "},
            {"Type": "Subtitle", "Index": 3, "DisplayTitle": "Chinese", "IsDefault": true},
            {"Type": "Subtitle", "Index": "x", "DisplayTitle": "Broken"},
            {"Type": "Subtitle", "Index": "5", "DisplayTitle": "Text index"},
            {"Type": "Audio", "Index": 1, "DisplayTitle": "AAC"},
            {"Type": "Audio", "Index": 7, "DisplayTitle": "AC3"}]})");
        // Of the four subtitle streams three are listed: the index "x" is no number and drops its
        // stream, while "5" as text is read as 5. The two fixed entries stand before them.
        const QList<TvPickerEntry> subs = tv_picker::subtitleEntries(source, std::nullopt);
        QCOMPARE(labels(subs), QStringList({u"关闭"_qs, u"默认"_qs, u"English"_qs, u"Chinese (默认)"_qs, u"Text index"_qs}));
        // Without a choice the mark is on "默认" and not on the flagged stream, so one entry alone
        // is marked.
        QCOMPARE(marks(subs), QList<bool>({false, true, false, false, false}));
        QCOMPARE(subs[1].subtitle, std::optional<QString>(u"默认字幕"_qs));
        QCOMPARE(subs[1].value.toInt(), tv_picker::defaultValue);
        QCOMPARE(subs[0].value.toInt(), -1);
        // The codec becomes the second line, with its blanks removed. The next check covers a
        // stream without a codec, which has no second line.
        QCOMPARE(subs[2].subtitle, std::optional<QString>(u"srt"_qs));
        QVERIFY(!subs[3].subtitle);
        QCOMPARE(subs[4].value.toInt(), 5);
        QCOMPARE(marks(tv_picker::subtitleEntries(source, -1)), QList<bool>({true, false, false, false, false}));
        QCOMPARE(marks(tv_picker::subtitleEntries(source, 3)), QList<bool>({false, false, false, true, false}));

        // Without a flagged stream the first one is the default; audio has no "关闭".
        const QList<TvPickerEntry> audio = tv_picker::audioEntries(source, 7);
        QCOMPARE(labels(audio), QStringList({u"默认"_qs, u"AAC (默认)"_qs, u"AC3"_qs}));
        QCOMPARE(audio[0].subtitle, std::optional<QString>(u"默认音轨"_qs));
        QCOMPARE(marks(audio), QList<bool>({false, false, true}));
        // Without streams the fixed entries are left out too, so there is nothing to choose from.
        QVERIFY(tv_picker::subtitleEntries(json(R"({"MediaStreams": []})"), std::nullopt).isEmpty());

        // Turns an entry's value back into the form the state uses: defaultValue becomes unset,
        // while -1 stays a choice of its own.
        QCOMPARE(tv_picker::streamSelection(tv_picker::defaultValue), std::nullopt);
        QCOMPARE(tv_picker::streamSelection(-1), std::optional<int>(-1));
    }

    void versionEntriesBestFirst()
    {
        PlaybackInfoResult info;
        info.mediaSources = QJsonDocument::fromJson(R"([
            {"Id": "low", "Name": "SD", "Bitrate": 1000000},
            {"Id": " ", "Name": "No id", "Bitrate": 9000000},
            {"Id": 42, "Name": "Numeric", "Bitrate": 500000},
            {"Id": "high", "Name": "HD", "Bitrate": 8000000}])").array();
        // Sorted by bitrate, highest first: 8000000, 1000000, 500000. The blank id is dropped
        // although its rate is the highest, and with the last argument true the number 42 is
        // accepted as an id.
        QCOMPARE(labels(tv_picker::mediaSourceEntries(info, u"low"_qs, true)),
                 QStringList({u"HD"_qs, u"SD"_qs, u"Numeric"_qs}));
        // The mark follows the id, so "low" is marked at its sorted place, the second.
        QCOMPARE(marks(tv_picker::mediaSourceEntries(info, u"low"_qs, true)), QList<bool>({false, true, false}));
        // The show page reads ids only as text.
        QCOMPARE(labels(tv_picker::mediaSourceEntries(info, std::nullopt, false)), QStringList({u"HD"_qs, u"SD"_qs}));
    }

    void dialogMovesByArrowsAndCloses()
    {
        QWidget window;
        window.resize(1280, 720);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        const QList<TvPickerEntry> entries = {{u"A"_qs, false, std::nullopt, 1},
                                              {u"B"_qs, true, u"second"_qs, 2},
                                              {u"C"_qs, false, std::nullopt, 3}};
        // The outer optional says that the dialog has closed, the inner one whether an entry was
        // chosen. A single one couldn't tell a dialog still open from one closed by Escape.
        std::optional<std::optional<QVariant>> result;
        // A coroutine lambda finds its captures in the closure object, so run has to be a named
        // local that outlives the task and not a temporary.
        const auto run = [&]() -> QCoro::Task<> {
            QList<TvPickerEntry> list = entries;
            QString title = u"字幕选择"_qs;
            result = co_await TvPickerDialog::ask(&window, list, title);
        };
        startGuarded(run());
        TvPickerDialog *dialog = openPicker();
        QVERIFY(dialog);
        QCOMPARE(dialog->findChild<QLabel *>(u"tvPickerTitle"_qs)->text(), u"字幕选择"_qs);
        // The first entry takes focus even though the second is the current choice.
        const QList<TvFocusable *> items = entriesOf(dialog);
        QTRY_VERIFY(items[0]->hasFocus());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
        // Up on the first entry stays there and doesn't wrap round to the last.
        QVERIFY(items[0]->hasFocus());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QTRY_VERIFY(items[2]->hasFocus());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
        QTRY_VERIFY(items[1]->hasFocus());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(result.has_value());
        QCOMPARE(result->value_or(QVariant()).toInt(), 2);

        // Escape closes without a choice; no entries open nothing.
        result.reset();
        // result was cleared first, or the wait below would pass at once on the answer of the
        // first run.
        startGuarded(run());
        dialog = openPicker();
        QTest::keyClick(dialog, Qt::Key_Escape);
        QTRY_VERIFY(result.has_value());
        QVERIFY(!result->has_value());
        // The task ends without a dialog here, so it can be awaited directly. With entries this
        // would wait for a key that nobody presses.
        const std::optional<QVariant> none = await(TvPickerDialog::ask(&window, {}, u"x"_qs));
        QVERIFY(!none);
        QVERIFY(!QApplication::activeModalWidget());
    }

    void episodePageRemembersChoicesForTheSeries()
    {
        TempAppDirs dirs;
        SettingsStore store{dirs.root() + u"/settings.json"};
        InMemorySecretStore secrets;
        AppState state{store, secrets};
        await(state.loadFromStorage());
        state.setActiveServerInfo(ActiveServerInfo{demo().serverId(), MediaServerType::Emby, demo().serverName(),
                                                   demo().baseUrl().toString(), demo().issueToken(), demo().userId()});
        MediaItem e;
        e.id = u"201-1-1"_qs;
        EpisodeDetailController c(EpisodeDetailArgs{e, std::nullopt, false}, state);
        c.start();
        QTRY_VERIFY_WITH_TIMEOUT(!c.state().loading, 20000);
        QVERIFY(c.state().playbackInfo);
        const QString server = demo().serverId();
        // Overrides are looked up by server and series, so the checks below need a series id that
        // isn't empty.
        const QString series = c.state().seriesId.value_or(QString());
        QVERIFY(!series.isEmpty());

        QWidget page;
        page.resize(1280, 720);
        page.show();
        QVERIFY(QTest::qWaitForWindowActive(&page));
        // Starts the picker task, chooses the entry by its place in the dialog, then waits until
        // the action is done. run and done are locals used by the coroutine, so pick must not
        // return before it has finished.
        const auto pick = [&](QCoro::Task<> task, int position) {
            bool done = false;
            const auto run = [&](QCoro::Task<> t) -> QCoro::Task<> {
                co_await std::move(t);
                done = true;
            };
            startGuarded(run(std::move(task)));
            chooseByKeys(openPicker(), position);
            QTRY_VERIFY(done);
        };
        // Subtitles: "关闭" is stored as -1, "默认" as none.
        pick(tv_picker::pickSubtitleStream(&page, &c), 0);
        QCOMPARE(c.state().selectedSubtitleStreamIndex, std::optional<int>(-1));
        // The controller's state is ready when the task ends, but the stored override is polled,
        // as it may follow later.
        QTRY_COMPARE(state.seriesOverrides().seriesSubtitleStreamIndex(server, series), std::optional<int>(-1));
        // Audio has no "关闭", so place 0 is "默认" and place 2 is the second stream.
        pick(tv_picker::pickAudioStream(&page, &c), 2);
        QCOMPARE(c.state().selectedAudioStreamIndex, std::optional<int>(2));
        QTRY_COMPARE(state.seriesOverrides().seriesAudioStreamIndex(server, series), std::optional<int>(2));
        pick(tv_picker::pickSubtitleStream(&page, &c), 1);
        QCOMPARE(c.state().selectedSubtitleStreamIndex, std::nullopt);
        QTRY_COMPARE(state.seriesOverrides().seriesSubtitleStreamIndex(server, series), std::nullopt);

        // Another version resets both tracks on the page and is stored by its server position;
        // the tracks remembered for the series stay.
        const QString before = c.state().selectedMediaSourceId.value_or(QString());
        // The list is sorted best first, so place 1 is the second best version. It has to differ
        // from the one in use for the next check to hold.
        pick(tv_picker::pickMediaSource(&page, &c), 1);
        QVERIFY(c.state().selectedMediaSourceId != before);
        QCOMPARE(c.state().selectedAudioStreamIndex, std::nullopt);
        // The stored number is the place in the server's list, not in the picker. If the 1080p
        // version was in use before, the newly chosen one is at 1, otherwise at 0.
        const int position = before.endsWith(u"1080p") ? 1 : 0;
        QTRY_COMPARE(state.seriesOverrides().seriesMediaSourceIndex(server, series), std::optional<int>(position));
        QCOMPARE(state.seriesOverrides().seriesAudioStreamIndex(server, series), std::optional<int>(2));
    }
};

QTEST_MAIN(TestTvPickers)
#include "tst_tv_pickers.moc"

