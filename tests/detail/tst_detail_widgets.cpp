/*
 * Opens the detail pages' sheets and animated widgets in real windows and checks what they show,
 * answer and animate. A sheet runs as a coroutine: a test starts it, polls until the sheet is
 * visible, then clicks a row or rejects it and waits for the done flag of a shared run record. For
 * the episode sheet the load hangs on a Gate signal, so the loading stage can be checked before
 * the list, the failure or the empty result comes in. Dragging, hovering and content switches are
 * driven by hand-built events or direct calls, and their animations are judged by end value,
 * duration and state instead of being waited out.
 */
#include "app/pages/detail/detail_action_button.h"
#include "app/pages/detail/detail_pickers.h"
#include "app/pages/detail/detail_widgets.h"
#include "app/pages/detail/episode_detail_controller.h"
#include "app/pages/detail/episode_pick_sheet.h"
#include "ui/components/material_icons.h"

#include <QApplication>
#include <QCoroSignal>
#include <QCursor>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QVariantAnimation>

#include <memory>
#include <stdexcept>

using namespace tavimo;

// Holds a load back until the test opens it.
class Gate : public QObject
{
    Q_OBJECT
signals:
    // A signal is not remembered: an emission before gatedEpisodes has suspended on it would be
    // lost and the load would hang.
    void opened();
};

namespace {

// No episode number is set, so the 1, 2 and 3 in the expected labels come from the position in the
// list.
MediaItem episode(const QString &id, const QString &name)
{
    MediaItem e;
    e.id = id;
    e.name = name;
    e.type = u"Episode"_qs;
    return e;
}

// Joins icon name and label, so one list comparison covers the order of the rows, their wording
// and which row carries the current mark.
QStringList rowTexts(QWidget *sheet)
{
    QStringList out;
    for (QPushButton *row : sheet->findChildren<QPushButton *>(u"pickRow"_qs))
        out << MaterialIcons::nameOf(row) + u' ' + row->text();
    return out;
}

// What a sheet answered, kept beyond the test function in case the sheet outlives it.
struct SheetRun
{
    // An open sheet and a dismissed one both leave answer empty; this flag tells them apart.
    bool done = false;
    std::optional<MediaItem> answer;
};

// The parameters are taken by value because the coroutine lives on after the call returns, when a
// reference to the caller's argument could dangle.
QCoro::Task<QList<MediaItem>> gatedEpisodes(QPointer<Gate> gate, QString outcome)
{
    co_await qCoro(gate.data(), &Gate::opened);
    // Thrown after the suspension, the exception is kept in the task and surfaces where the sheet
    // awaits it, which is how "boom" gets into the notice.
    if (outcome == u"failed")
        throw std::runtime_error("boom");
    if (outcome == u"empty")
        co_return QList<MediaItem>{};
    // The third item has no name, so its row must fall back to the bare number, 第3集.
    co_return QList<MediaItem>{episode(u"e1"_qs, u"Pilot"_qs), episode(u"e2"_qs, u"Second"_qs),
                               episode(u"e3"_qs, QString())};
}

// Opens the sheet at 0.75 of the window's height with e2 as the current episode. The task is moved
// in because a QCoro task cannot be copied. done is set last, so whoever sees it true can read
// answer.
QCoro::Task<> runSheet(QWidget *window, QCoro::Task<QList<MediaItem>> loading, std::shared_ptr<SheetRun> run)
{
    run->answer = co_await EpisodePickSheet::pick(window, 0.75, u"第1季"_qs, std::move(loading),
                                                  &EpisodeDetailController::pickerEpisodeLabel, u"e2"_qs);
    run->done = true;
}

// A source with two audio and two subtitle streams; the second of each kind is the default
// subtitle, the first the default audio.
QJsonObject trackSource()
{
    // Index counts through the streams of all kinds: audio starts at 1 and subtitles at 3. The row
    // arithmetic in trackSheets relies on these numbers.
    return QJsonDocument::fromJson(R"({"Id":"s1","MediaStreams":[
        {"Type":"Video","Index":0,"Codec":"h264"},
        {"Type":"Audio","Index":1,"DisplayTitle":"English","Codec":"ac3","IsDefault":true},
        {"Type":"Audio","Index":2,"DisplayTitle":"Japanese","Codec":"aac"},
        {"Type":"Subtitle","Index":3,"DisplayTitle":"English","Codec":"srt"},
        {"Type":"Subtitle","Index":4,"DisplayTitle":"Chinese","Codec":"ass","IsDefault":true}]})")
        .object();
}

// An empty choice is a real answer here, meaning default, so done is what shows that the sheet has
// closed.
struct TrackRun
{
    bool done = false;
    detail_pickers::TrackPick pick;
};

// In current, no value means default and -1 means subtitles off. The temporary from trackSource()
// lives until its co_await expression ends, so it is still there while the sheet is open.
QCoro::Task<> runTrackPick(QWidget *parent, bool audio, std::optional<int> current, std::shared_ptr<TrackRun> run)
{
    // One co_await per statement: a conditional around two of them is not safe with this compiler.
    if (audio)
        run->pick = co_await detail_pickers::pickAudioStream(parent, trackSource(), current);
    else
        run->pick = co_await detail_pickers::pickSubtitleStream(parent, trackSource(), current);
    run->done = true;
}

// Finds the title in one of two ways: by object name, or, when name is empty, as the first visible
// label with text. isVisibleTo(sheet) ignores whether the window itself is on screen and skips
// labels hidden inside the sheet. Without a match the result is a null string.
QString titleText(QWidget *sheet, const QString &name = u"episodeSheetTitle"_qs)
{
    if (name.isEmpty()) {
        for (QLabel *label : sheet->findChildren<QLabel *>())
            if (label->isVisibleTo(sheet) && !label->text().isEmpty())
                return label->text();
        return {};
    }
    // Several labels may bear the same name, so hidden ones are passed over instead of taking the
    // first found.
    for (QLabel *title : sheet->findChildren<QLabel *>(name)) {
        if (title->isVisibleTo(sheet))
            return title->text();
    }
    return {};
}

} // namespace

// The shared widgets of the detail pages: the episode sheet, the edge fade, the hover scale
// and the action button's content switch.
class TestDetailWidgets : public QObject
{
    Q_OBJECT
private slots:
    // The sheet opens before its list arrives and shows the list, the failure or the empty
    // notice when the load ends; a tapped row is the answer, a dismissal none.
    void episodeSheetOpensWhileItsListLoads_data()
    {
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("notice");
        // The season joins the title once the list is there, and row 2 has the checked icon
        // because runSheet passes e2 as current.
        QTest::newRow("listed") << u"listed"_qs << u"选集（第1季）"_qs
                                << QStringList{u"play_circle_outline 1. Pilot"_qs, u"radio_button_checked 2. Second"_qs,
                                               u"play_circle_outline 第3集"_qs} << QString();
        // The title stays without the season when there is no list, and the empty rows send the
        // test down its dismissal branch.
        QTest::newRow("failed") << u"failed"_qs << u"选集"_qs << QStringList{} << u"加载失败：Exception: boom"_qs;
        QTest::newRow("empty") << u"empty"_qs << u"选集"_qs << QStringList{} << u"暂无剧集"_qs;
    }
    void episodeSheetOpensWhileItsListLoads()
    {
        QFETCH(QString, outcome);
        QFETCH(QString, title);
        QFETCH(QStringList, rows);
        QFETCH(QString, notice);
        Gate gate;
        QWidget window;
        window.resize(800, 1000);
        window.show();
        auto run = std::make_shared<SheetRun>();
        // The load is an argument, so it starts first and is already waiting on the gate when
        // runSheet asks for the sheet.
        QCoro::Task<> task = runSheet(&window, gatedEpisodes(&gate, outcome), run);
        EpisodePickSheet *sheet = nullptr;
        // The lookup sits inside the macro so that it is repeated on each poll; the sheet may not
        // exist on the first one.
        QTRY_VERIFY((sheet = window.findChild<EpisodePickSheet *>()) && sheet->isVisible());
        QCOMPARE(sheet->stage(), EpisodePickSheet::Stage::loading);
        QCOMPARE(titleText(sheet), u"选集"_qs);
        QVERIFY(sheet->findChild<QProgressBar *>(u"episodeSheetProgress"_qs));
        // 0.75 of the window's 1000 pixels; the sheet has its full height before there is anything
        // to list.
        QCOMPARE(sheet->height(), 750);

        emit gate.opened();
        QTRY_VERIFY(sheet->stage() != EpisodePickSheet::Stage::loading);
        QCOMPARE(titleText(sheet), title);
        QCOMPARE(rowTexts(sheet), rows);
        if (!notice.isEmpty())
            QCOMPARE(sheet->findChild<QLabel *>(u"episodeSheetNotice"_qs)->text(), notice);
        // With no row to tap, a dismissal is what ends the sheet, and the answer must stay empty.
        if (rows.isEmpty()) {
            sheet->reject();
            QTRY_VERIFY(run->done);
            QVERIFY(!run->answer);
            return;
        }
        // Takes the unnamed, unmarked row, so the answer can be neither the current episode nor
        // something found by its name.
        sheet->findChildren<QPushButton *>(u"pickRow"_qs).at(2)->click();
        QTRY_VERIFY(run->done);
        QCOMPARE(run->answer->id, u"e3"_qs);
    }

    // The audio and subtitle sheets: their rows, the current mark, the default stream's suffix,
    // and the answer; closing without a choice returns the choice to default.
    void trackSheets_data()
    {
        QTest::addColumn<bool>("audio");
        QTest::addColumn<int>("current"); // -2: none
        QTest::addColumn<int>("tap");     // row of the sheet; -1: dismissed
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<int>("choice"); // -2: none
        // Audio has one fixed row before its streams, subtitles have two. Audio stream 1 therefore
        // stands in row 1, subtitle stream 3 in row 2.
        const QStringList audioRows{u"默认"_qs, u"English (默认)\nac3"_qs, u"Japanese\naac"_qs};
        const QStringList subtitleRows{u"关闭"_qs, u"默认"_qs, u"English\nsrt"_qs, u"Chinese (默认)\nass"_qs};
        QTest::newRow("audio: a stream") << true << -2 << 2 << audioRows << 2;
        // Starts on stream 2 and expects no choice afterwards: a dismissal drops the earlier
        // choice instead of keeping it.
        QTest::newRow("audio: dismissed resets") << true << 2 << -1 << audioRows << -2;
        QTest::newRow("subtitle: off") << false << -2 << 0 << subtitleRows << -1;
        // Row 3 is the second subtitle stream, whose Index is 4; the answer is the stream's index,
        // not the row.
        QTest::newRow("subtitle: a stream") << false << -1 << 3 << subtitleRows << 4;
        QTest::newRow("subtitle: default") << false << 4 << 1 << subtitleRows << -2;
        QTest::newRow("subtitle: dismissed resets") << false << 3 << -1 << subtitleRows << -2;
    }
    void trackSheets()
    {
        QFETCH(bool, audio);
        QFETCH(int, current);
        QFETCH(int, tap);
        QFETCH(QStringList, rows);
        QFETCH(int, choice);
        QWidget window;
        window.resize(800, 900);
        window.show();
        auto run = std::make_shared<TrackRun>();
        // The table holds plain ints, and -1 is already taken for "off", so -2 stands for an empty
        // optional.
        const std::optional<int> now = current == -2 ? std::nullopt : std::optional<int>(current);
        QCoro::Task<> task = runTrackPick(&window, audio, now, run);
        BottomSheet *sheet = nullptr;
        QTRY_VERIFY((sheet = window.findChild<BottomSheet *>()) && sheet->isVisible());
        QCOMPARE(titleText(sheet, QString()), audio ? u"音轨选择"_qs : u"字幕选择"_qs);
        const QList<QPushButton *> buttons = sheet->findChildren<QPushButton *>(u"pickRow"_qs);
        QStringList texts, marked;
        // Lines are trimmed one by one, so padding around the text does not count but the break
        // between title and codec does.
        for (QPushButton *b : buttons) {
            QStringList lines = b->text().split(u'\n');
            for (QString &line : lines)
                line = line.trimmed();
            texts << lines.join(u'\n');
            if (MaterialIcons::nameOf(b) == u"radio_button_checked")
                marked << texts.last();
        }
        QCOMPARE(texts, rows);
        // The mark stands on the current choice: off, default or the stream with that index.
        const int markedRow = !now ? (audio ? 0 : 1) : *now == -1 ? 0 : (audio ? *now - 1 + 1 : *now - 3 + 2);
        // Subtitle stream 3 gives 3 - 3 + 2 = row 2, and audio stream 2 gives row 2. With no
        // choice the mark is on row 0 for audio and row 1 for subtitles, and -1 is row 0.
        // Comparing against a list of one also proves that no second row is marked.
        QCOMPARE(marked, QStringList{rows.at(markedRow)});
        if (tap < 0)
            sheet->reject();
        else
            buttons.at(tap)->click();
        QTRY_VERIFY(run->done);
        // A dismissed sheet counts as shown too; its empty choice then means default.
        QVERIFY(run->pick.shown);
        QCOMPARE(run->pick.choice, choice == -2 ? std::nullopt : std::optional<int>(choice));
    }

    void trackSheetsWithoutStreamsOpenNothing()
    {
        QWidget window;
        // The stream list is not empty but has neither audio nor subtitles, so the pickers have to
        // look at the type, not at the number of streams.
        const QJsonObject bare = QJsonDocument::fromJson(R"({"MediaStreams":[{"Type":"Video","Index":0}]})").object();
        QCoro::Task<detail_pickers::TrackPick> audio = detail_pickers::pickAudioStream(&window, bare, 1);
        QCoro::Task<detail_pickers::TrackPick> subtitle = detail_pickers::pickSubtitleStream(&window, bare, 1);
        QVERIFY(!window.findChild<BottomSheet *>());
        // Both tasks are finished without the event loop having run, so neither picker suspended.
        // The caller gets its answer at once instead of waiting on a sheet that never opens.
        QVERIFY(audio.isReady() && subtitle.isReady());
    }

    // The handle drags the sheet between 40 % and 95 % of the window's height.
    void episodeSheetDragsWithinItsShares()
    {
        QWidget window;
        window.resize(800, 1000);
        window.show();
        EpisodePickSheet sheet(&window, 0.75, u"第1季"_qs, &EpisodeDetailController::pickerEpisodeLabel, std::nullopt);
        sheet.show();
        QTRY_COMPARE(sheet.height(), 750);
        // Presses on the handle and moves the pointer to the height where the sheet's top would
        // lie for that share: 0.5 of 1000 pixels is y = 500, 0.1 is y = 900. Press, move and
        // release are sent in that order, as for a real drag.
        const auto drag = [&](double toShare) {
            const QPointF from(50, 10);
            QMouseEvent press(QEvent::MouseButtonPress, from, sheet.mapToGlobal(from), Qt::LeftButton, Qt::LeftButton,
                              Qt::NoModifier);
            QApplication::sendEvent(&sheet, &press);
            const QPointF to = window.mapToGlobal(QPointF(0, window.height() * (1 - toShare)));
            // A move names no button of its own and reports the held one in buttons. The local
            // position is worked out from the global one because the sheet's top edge shifts as it
            // is resized.
            QMouseEvent move(QEvent::MouseMove, sheet.mapFromGlobal(to), to, Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QApplication::sendEvent(&sheet, &move);
            QMouseEvent release(QEvent::MouseButtonRelease, sheet.mapFromGlobal(to), to, Qt::LeftButton,
                                Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(&sheet, &release);
        };
        drag(0.5);
        // The share follows the pointer's place in the window, not its travel: from y = 260 to 500
        // is 240 pixels, which would give 0.51.
        QCOMPARE(sheet.share(), 0.5);
        QCOMPARE(sheet.height(), 500);
        drag(0.1);
        QCOMPARE(sheet.share(), EpisodePickSheet::minimumShare);
        drag(1.0);
        QCOMPARE(sheet.share(), EpisodePickSheet::maximumShare);
        // A press below the handle drags nothing.
        const QPointF inside(50, 200);
        QMouseEvent press(QEvent::MouseButtonPress, inside, sheet.mapToGlobal(inside), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&sheet, &press);
        // y = 600 would mean a share of 0.4 if this press had started a drag, so an unchanged
        // maximum proves that it did not.
        const QPointF to = window.mapToGlobal(QPointF(0, 600));
        QMouseEvent move(QEvent::MouseMove, sheet.mapFromGlobal(to), to, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&sheet, &move);
        QCOMPARE(sheet.share(), EpisodePickSheet::maximumShare);
    }

    void edgeFadeShadesBothEnds()
    {
        // Both shades are black and differ in alpha: 107 of 255 is about 42 %, 87 about 34 %.
        QCOMPARE(DetailEdgeFade::shade(true), QColor(0, 0, 0, 107));
        QCOMPARE(DetailEdgeFade::shade(false), QColor(0, 0, 0, 87));
        QWidget host;
        // On white the black shade shows up as lower lightness, which the pixel checks below
        // measure.
        host.setStyleSheet(u"background: white;"_qs);
        auto *item = new QWidget;
        item->setFixedSize(100, 60);
        QWidget *row = detail_view::fadedRow({item}, 12, 60);
        row->setParent(&host);
        row->setGeometry(0, 0, 300, 60);
        host.resize(300, 60);
        host.show();
        auto *fade = qobject_cast<DetailEdgeFade *>(row);
        QVERIFY(fade);
        // The overlay lies on top of the items; without this attribute it would catch the clicks
        // and hovers meant for them.
        QVERIFY(fade->overlay()->testAttribute(Qt::WA_TransparentForMouseEvents));
        QTRY_COMPARE(fade->overlay()->size(), QSize(300, 60));
        const QImage image = fade->grab().toImage();
        // The right edge is taken from the image's own width, since a grab on a scaled display has
        // more pixels than the widget's 300.
        const QColor edgeLeft = image.pixelColor(0, 30), edgeRight = image.pixelColor(image.width() - 1, 30);
        // Two pixels past the left strip serves as the unshaded reference for both ends.
        const QColor past = image.pixelColor(DetailEdgeFade::stripWidth + 2, 30);
        QVERIFY(edgeLeft.lightness() < past.lightness());
        QVERIFY(edgeRight.lightness() < past.lightness());
        // The items of the row scale up under the pointer.
        QVERIFY(qobject_cast<DetailHoverScale *>(item->graphicsEffect()));
    }

    void hoverScaleGrowsUnderThePointer()
    {
        QWidget host;
        host.resize(400, 300);
        auto *card = new QWidget(&host);
        card->setGeometry(100, 100, 120, 80);
        DetailHoverScale *scale = DetailHoverScale::install(card);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // The enter event is sent by hand, so this half of the test does not depend on where the
        // real pointer is.
        QEnterEvent enter(QPointF(10, 10), QPointF(110, 110), card->mapToGlobal(QPointF(10, 10)));
        QApplication::sendEvent(card, &enter);
        QVERIFY(scale->hovered());
        // The end value is set when the animation starts, so the target can be checked without
        // waiting 140 ms.
        QCOMPARE(scale->animation()->endValue().toDouble(), DetailHoverScale::hoveredScale);
        QCOMPARE(scale->animation()->duration(), 140);
        QCOMPARE(scale->animation()->easingCurve().type(), QEasingCurve::OutCubic);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(card, &leave);
        QVERIFY(!scale->hovered());
        QCOMPARE(scale->animation()->endValue().toDouble(), 1.0);

        // A card rebuilt under the resting pointer starts grown, without growing again.
        QCursor::setPos(card->mapToGlobal(QPoint(60, 40)));
        // The pointer now rests on the middle of the old card. That card has to go before the new
        // one takes its place, so that the new one appears right under the pointer.
        delete card;
        auto *rebuilt = new QWidget(&host);
        rebuilt->setGeometry(100, 100, 120, 80);
        DetailHoverScale *again = DetailHoverScale::install(rebuilt);
        // A child added to a window that is already shown stays hidden until it is shown itself.
        rebuilt->show();
        QTRY_VERIFY(again->hovered());
        // Read as soon as hovered() turns true: the scale is already at its full value, which a
        // run up from 1.0 would not have reached yet.
        QCOMPARE(again->scale(), DetailHoverScale::hoveredScale);
    }

    void actionButtonSwitchesChangedContent()
    {
        DetailActionButton favourite(u"favorite"_qs, u"已收藏"_qs, false);
        QCOMPARE(favourite.text(), u"已收藏"_qs);
        // The key is icon, text and primary flag joined by bars, so a change in one of them makes
        // a different key.
        QCOMPARE(favourite.contentKey(), u"favorite|已收藏|false"_qs);
        favourite.switchFrom(favourite.contentKey()); // unchanged: no switch
        favourite.switchFrom(QString());              // first build: no switch
        QVERIFY(favourite.switchedFrom().isEmpty());
        favourite.switchFrom(u"favorite_border|收藏|false"_qs);
        QCOMPARE(favourite.switchedFrom(), u"favorite_border|收藏|false"_qs);
        QCOMPARE(favourite.switchAnimation()->duration(), 160);
        QCOMPARE(favourite.switchAnimation()->state(), QAbstractAnimation::Running);
        // Both keys end in "false", so the look stays plain and the fill has nothing to animate.
        QCOMPARE(favourite.decorationAnimation()->state(), QAbstractAnimation::Stopped);

        // A change between the primary and the plain look also runs the fill over 180 ms.
        DetailActionButton play(u"play_arrow"_qs, u"播放"_qs, true);
        // The last field goes from false to true, which is what starts the fill here; the changed
        // text alone would not.
        play.switchFrom(u"play_arrow|重播|false"_qs);
        QCOMPARE(play.decorationAnimation()->duration(), 180);
        QCOMPARE(play.decorationAnimation()->state(), QAbstractAnimation::Running);

        // The page helper keys the buttons by object name across builds.
        QHash<QString, QString> keys;
        auto *first = qobject_cast<DetailActionButton *>(detail_view::actionButton(u"favorite_border"_qs, u"收藏"_qs, false, [] {}));
        first->setObjectName(u"favoriteButton"_qs);
        // keys has no entry for this name yet, so nothing switches; the call leaves the button's
        // key behind for the next build.
        detail_view::switchContent(first, keys);
        QVERIFY(first->switchedFrom().isEmpty());
        auto *second = qobject_cast<DetailActionButton *>(detail_view::actionButton(u"favorite"_qs, u"已收藏"_qs, false, [] {}));
        // The name must be set before switchContent, which looks up the previous key by it.
        second->setObjectName(u"favoriteButton"_qs);
        detail_view::switchContent(second, keys);
        QCOMPARE(second->switchedFrom(), u"favorite_border|收藏|false"_qs);
        // Neither button was given a parent, so the test deletes them itself.
        delete first;
        delete second;
    }
};

// Gate and the test class use Q_OBJECT inside a .cpp file, so the .moc file has to be included
// after them for their meta-objects to link.
QTEST_MAIN(TestDetailWidgets)
#include "tst_detail_widgets.moc"
