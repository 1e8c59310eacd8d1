#include "active_window.h"
#include "await.h"
#include "contrast.h"
#include "demo_danmaku_server.h"
#include "manual_clock.h"
#include "temp_app_dirs.h"
#include "test_clip.h"

#include "app/dialogs/danmaku_manual_search_dialog.h"
#include "app/pages/local_playback/desktop_transport_bar.h"
#include "app/pages/playback_chrome/rate_list.h"
#include "app/pages/local_playback/local_gesture_layer.h"
#include "app/pages/local_playback/local_picker_card.h"
#include "app/pages/local_playback/player_screen.h"
#include "app/pages/playback_chrome/cinematic_frame.h"
#include "core/app_diagnostics_logger.h"
#include "core/guarded_task.h"
#include "core/secret_store.h"
#include "core/settings_store.h"
#include "player/mpv_player.h"
#include "player/mpv_video_controller.h"
#include "player/playback_controls.h"
#include "player/playback_seek_bar.h"
#include "player/video_view.h"
#include "state/app_state.h"
#include "ui/components/switch.h"
#include "ui/components/app_slider.h"
#include "ui/components/bottom_sheet.h"
#include "ui/components/material_icons.h"
#include "ui/navigator.h"

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QFile>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>

using namespace tavimo;
using namespace tavimo::test;
using namespace std::chrono_literals;
using Panel = PlayerScreenController::SidePanel;

namespace {

constexpr PlayerOutputs headless{.renderVideo = false, .audio = false};
constexpr int openLimitMs = 60000;
// Events through the X server can lag far behind on a busy machine; waits end as soon as they hold.
constexpr int uiLimitMs = 30000;

QString clip()
{
    return makeTestClip({.seconds = 30, .width = 160, .height = 120, .fps = 10});
}

struct Fixture
{
    TempAppDirs dirs;
    SettingsStore store{dirs.root() + u"/settings.json"};
    InMemorySecretStore secrets;
    AppState state{store, secrets};
    ManualClock clock;
    QList<bool> fullscreenCalls;
    QString picked;

    Fixture() { await(state.loadFromStorage()); }

    PlayerScreenController::Options options()
    {
        PlayerScreenController::Options o;
        o.clock = &clock;
        o.outputs = headless;
        o.setBorderlessFullscreen = [this](bool on) { fullscreenCalls.append(on); };
        // The file dialog's answer: `picked`, or a cancel while it is empty.
        o.pickers.pickVideo = [this]() -> QCoro::Task<std::optional<QString>> {
            co_return picked.isEmpty() ? std::nullopt : std::optional<QString>(picked);
        };
        return o;
    }

    std::unique_ptr<PlayerScreen> make(bool fullScreen, QSize size = {1200, 760})
    {
        auto screen = std::make_unique<PlayerScreen>(state, fullScreen, options());
        screen->resize(size);
        screen->show();
        if (!QTest::qWaitForWindowExposed(screen.get()))
            qWarning("window not exposed");
        return screen;
    }
};

QString prop(PlayerScreenController &c, const char *name)
{
    MpvPlayer *player = c.state().playerService().player();
    return player ? player->propertyString(QString::fromLatin1(name)).value_or(QString()) : QString();
}

// A pointer move through the window, delivered at once. QTest::mouseMove on a widget only moves
// the display's pointer, whose events a loaded machine delivers late; the display's pointer is
// still moved too, so that its own enter and leave events agree with the move.
void hover(QWidget *target, QPoint pos)
{
    QWidget *top = target->window();
    const QPoint local = target->mapTo(top, pos);
    QCursor::setPos(top->mapToGlobal(local));
    QTest::mouseMove(top->windowHandle(), local);
}

// A clip of plain white, the brightest picture the bars' texts can stand over, shaped like the
// surface of a 1200 x 760 window (1128 x 692), so that it lies under both bars from edge to edge.
QString whiteClip(const QString &folder)
{
    const QString out = folder + u"/white.mkv"_qs;
    QProcess ffmpeg;
    ffmpeg.start(u"ffmpeg"_qs, {u"-v"_qs, u"error"_qs, u"-y"_qs, u"-f"_qs, u"lavfi"_qs, u"-i"_qs,
                                u"color=c=white:size=564x346:rate=10:duration=20"_qs, u"-c:v"_qs, u"libx264"_qs,
                                u"-preset"_qs, u"ultrafast"_qs, u"-pix_fmt"_qs, u"yuv420p"_qs, out});
    return ffmpeg.waitForFinished(120000) && ffmpeg.exitCode() == 0 ? out : QString();
}

QColor pixelOf(const QImage &shot, const QWidget *window, const QWidget *w, QPoint at)
{
    return QColor(shot.pixel(w->mapTo(window, at) * shot.devicePixelRatio()));
}

// The contrast of a text's ink (the colour standing out most) against the colour found most
// in its rectangle, what lies behind it.
double inkContrast(const QImage &shot, const QWidget *window, const QWidget *w)
{
    const qreal dpr = shot.devicePixelRatio();
    const QRect area(w->mapTo(window, QPoint(0, 0)) * dpr, w->size() * dpr);
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[shot.pixel(x, y) & 0xFFF0F0F0];
    QRgb behind = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most)
            most = it.value(), behind = it.key();
    double best = 1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            best = std::max(best, contrastRatio(shot.pixel(x, y), behind));
    return best;
}

bool near(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) < 14 && std::abs(a.green() - b.green()) < 14 && std::abs(a.blue() - b.blue()) < 14;
}

void drop(QWidget *target, const QList<QUrl> &urls)
{
    QMimeData mime;
    mime.setUrls(urls);
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent dropEvent(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropEvent);
}

} // namespace

class TestPlayerScreen : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { clip(); }

    // Before any file: the product title, the picker, the chips that need a player off.
    void desktopWithoutFile()
    {
        Fixture f;
        auto screen = f.make(false);
        QCOMPARE(screen->titleText(), u"Tavimo"_qs);
        QCOMPARE(screen->speedChipText(), u"缓冲网速 -- MB/S"_qs);
        QVERIFY(screen->pickerCard()->isVisible());
        for (const char *label : {"切换线路", "音轨", "字幕", "弹幕"})
            QVERIFY2(!screen->chip(QString::fromUtf8(label))->isEnabled(), label);
        QToolButton *anime4k = screen->chip(u"Anime4K"_qs);
        QVERIFY(anime4k->isEnabled());
        QVERIFY(!screen->sidePanel()->isVisible());
        anime4k->click();
        QVERIFY(screen->sidePanel()->isVisible());
        QCOMPARE(screen->sidePanel()->findChild<QLabel *>(u"sidePanelTitle"_qs)->text(), u"Anime4K"_qs);
        QCOMPARE(screen->sidePanel()->width(), 360);
        anime4k->click();
        QTRY_VERIFY_WITH_TIMEOUT(!screen->sidePanel()->isVisible(), uiLimitMs);
        // Not ready: every playback control of the bar is off, full screen too.
        DesktopTransportBar *bar = screen->transportBar();
        for (QToolButton *b : {bar->playPauseButton(), bar->rewindButton(), bar->forwardButton(), bar->rateButton(),
                               bar->fullscreenButton(), bar->episodeButton()})
            QVERIFY(!b->isEnabled());
        QCOMPARE(bar->positionClock()->text(), u"00:00"_qs);
    }

    // A drop on the picker: a folder is listed, a file plays with its folder as the playlist;
    // the bar then works, and the controls hide after 1 s unless the pointer rests on a bar.
    void dropThenPlayAndTransport()
    {
        Fixture f;
        QTemporaryDir dir;
        QVERIFY(QFile::copy(clip(), dir.path() + u"/ep1.mkv"_qs));
        QVERIFY(QFile::copy(clip(), dir.path() + u"/ep2.mkv"_qs));
        auto screen = f.make(false);
        PlayerScreenController &c = screen->controller();
        QSignalSpy opened(&c, &PlayerScreenController::openFinished);

        drop(screen->pickerCard(), {QUrl::fromLocalFile(dir.path())});
        QTRY_COMPARE_WITH_TIMEOUT(screen->pickerCard()->folderList()->count(), 2, uiLimitMs);
        QCOMPARE(screen->pickerCard()->folderList()->item(0)->text().contains(u"ep1.mkv"), true);
        QVERIFY(!c.playlist().localDropHovering());

        drop(screen->pickerCard(), {QUrl::fromLocalFile(dir.path() + u"/ep2.mkv"_qs), QUrl::fromLocalFile(dir.path() + u"/ep1.mkv"_qs)});
        QTRY_VERIFY_WITH_TIMEOUT(opened.size() == 1, openLimitMs);
        QVERIFY2(c.state().ready(), qPrintable(c.state().error().value_or(QString())));
        QCOMPARE(c.playlist().currentIndex(), 1);
        // The top bar names the file's episode: its label and its parsed title.
        QCOMPARE(screen->titleText(), u"S01E02 ep2.mkv"_qs);
        QVERIFY(!screen->pickerCard()->isVisible());
        QVERIFY(screen->chip(u"音轨"_qs)->isEnabled());
        QCOMPARE(screen->transportBar()->durationClock()->text(), u"00:30"_qs);

        // The side panel takes the light variant in the light app, and its check boxes the same:
        // light boxes with dark ink, not dark boxes on a light panel.
        screen->chip(u"弹幕"_qs)->click();
        QTRY_VERIFY_WITH_TIMEOUT(screen->findChild<QWidget *>(u"sidePanelBody"_qs), uiLimitMs);
        auto *enable = screen->findChild<QWidget *>(u"sidePanelBody"_qs)->findChild<QCheckBox *>();
        QVERIFY(enable);
        QVERIFY2(enable->palette().color(QPalette::Base).lightness() > 155,
                 qPrintable(enable->palette().color(QPalette::Base).name()));
        QVERIFY2(enable->palette().color(QPalette::WindowText).lightness() < 100,
                 qPrintable(enable->palette().color(QPalette::WindowText).name()));
        screen->chip(u"弹幕"_qs)->click();

        // Dragging moves the clock with the thumb; the seek comes at release. Paused, so that a
        // slow machine playing on cannot pass for a seek.
        await(c.state().playerService().pause());
        const double before = prop(c, "time-pos").toDouble();
        const int target = before < 15 ? 22 : 5; // far from where it stands
        PlaybackSeekBar *seekBar = screen->transportBar()->seekBar();
        seekBar->scrubStart(int(before * 1000));
        seekBar->scrubChange(target * 1000);
        QCOMPARE(screen->transportBar()->positionClock()->text(), QStringLiteral("00:%1").arg(target, 2, 10, QChar(u'0')));
        QVERIFY(c.chrome().scrubbing());
        QTest::qWait(50);
        QCOMPARE(prop(c, "time-pos").toDouble(), before);
        seekBar->scrubEnd(target * 1000);
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(prop(c, "time-pos").toDouble() - target) < 1.0, uiLimitMs);
        QVERIFY(!c.chrome().scrubbing());
        await(c.state().playerService().play());

        // Rates: the list opens above the bar; 1.005 still highlights 1x.
        DesktopTransportBar *bar = screen->transportBar();
        QVERIFY(bar->rateButton()->isEnabled());
        bar->rateButton()->click();
        QVERIFY(bar->speedPanel()->isVisible());
        await(c.transport().setRate(1.005));
        QCOMPARE(bar->speedPanel()->chips().size(), 11);
        QCOMPARE(bar->speedPanel()->currentChip(), bar->speedPanel()->chips().at(4));
        QCOMPARE(bar->speedPanel()->chips().at(4)->text(), u"1x"_qs);
        bar->speedPanel()->chips().at(8)->click();
        QTRY_COMPARE_WITH_TIMEOUT(c.state().currentRate(), 2.0, uiLimitMs);
        QCOMPARE(bar->speedPanel()->currentChip(), bar->speedPanel()->chips().at(8));
        QCOMPARE(bar->rateButton()->text(), u"2x"_qs);
        bar->rateButton()->click();
        QVERIFY(!bar->speedPanel()->isVisible());

        // Hiding on the fake clock, held while the pointer rests on the top bar.
        QVERIFY(c.chrome().controlsHideTimerActive());
        f.clock.advance(1s);
        QTRY_VERIFY_WITH_TIMEOUT(!c.chrome().controlsVisible(), uiLimitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!screen->topBar()->isVisible(), uiLimitMs);
        QWidget *top = screen->topBarRegion();
        hover(top, QPoint(top->width() / 2, 10));
        QTRY_VERIFY_WITH_TIMEOUT(c.chrome().controlsVisible() && c.chrome().desktopTopBarHovered(), uiLimitMs);
        f.clock.advance(3s);
        QTest::qWait(20);
        QVERIFY(c.chrome().controlsVisible());
        hover(screen->videoSurface(), screen->videoSurface()->rect().center());
        QTRY_VERIFY_WITH_TIMEOUT(!c.chrome().desktopTopBarHovered(), uiLimitMs);
        f.clock.advance(1s);
        QTRY_VERIFY_WITH_TIMEOUT(!c.chrome().controlsVisible(), uiLimitMs);

        // Full screen from the bar, left with Escape.
        c.chrome().showControls(false);
        bar->fullscreenButton()->click();
        QVERIFY(c.chrome().desktopFullscreen());
        QCOMPARE(bar->fullscreenButton()->toolTip(), u"Exit fullscreen"_qs);
        QTest::keyClick(screen.get(), Qt::Key_Escape);
        QVERIFY(!c.chrome().desktopFullscreen());
        QCOMPARE(f.fullscreenCalls, (QList<bool>{true, false}));
    }

    // Windowed, the surface sits 16 px inside a frosted panel that keeps 20 px from the sides, 16
    // from the top and 20 from the bottom, rounded to 30: the corners of the surface show the
    // panel, also under the bars' shade and shadow. In full screen the surface fills the page,
    // square and black to its corners.
    void cinematicFrameAroundThePicture()
    {
        Fixture f;
        auto screen = f.make(false);
        PlayerScreenController &c = screen->controller();
        CinematicFrame *frame = screen->cinematicFrame();
        QVERIFY(frame);
        QWidget *surface = screen->videoSurface();
        QCOMPARE(frame->panelRect(), frame->rect().adjusted(20, 16, -20, -20));
        QCOMPARE(QRect(surface->mapTo(frame, QPoint(0, 0)), surface->size()), frame->panelRect().adjusted(16, 16, -16, -16));
        QVERIFY(c.chrome().controlsVisible());
        const QList<QPoint> corners{{1, 1}, {surface->width() - 2, 1}, {1, surface->height() - 2},
                                    {surface->width() - 2, surface->height() - 2}};
        QImage shot = screen->grab().toImage();
        for (const QPoint &at : corners) {
            const QColor seen = pixelOf(shot, screen.get(), surface, at);
            QVERIFY2(near(seen, frame->panelColor()), qPrintable(u"%1,%2 shows %3, the panel is %4"_qs.arg(at.x()).arg(at.y()).arg(
                                                                 seen.name(), frame->panelColor().name())));
        }

        await(c.playFile(LocalPlaylistEntry{clip(), u"ok.mkv"_qs, 0, {}}, 0), openLimitMs);
        QVERIFY2(c.state().ready(), qPrintable(c.state().error().value_or(QString())));
        QCOMPARE(screen->videoWidget()->cornerRadius(), 30.0);

        c.chrome().showControls(false);
        screen->transportBar()->fullscreenButton()->click();
        QVERIFY(c.chrome().desktopFullscreen());
        QVERIFY(frame->fullscreen());
        QVERIFY(frame->panelRect().isEmpty());
        QCOMPARE(screen->videoWidget()->cornerRadius(), 0.0);
        QCOMPARE(QRect(surface->mapTo(screen.get(), QPoint(0, 0)), surface->size()), screen->rect());
        shot = screen->grab().toImage();
        QVERIFY(qGray(pixelOf(shot, screen.get(), surface, {0, 0}).rgb()) < 12);
        screen->transportBar()->fullscreenButton()->click();
        QVERIFY(!frame->fullscreen());
        QCOMPARE(screen->videoWidget()->cornerRadius(), 30.0);
    }

    // The top bar has no plate: over a white picture its edge shows no step, only its soft
    // shadow, and that shadow keeps the white title readable; the transport bar's shade keeps
    // its clocks readable.
    void barsReadableOverAWhitePicture()
    {
        Fixture f;
        QTemporaryDir dir;
        const QString white = whiteClip(dir.path());
        QVERIFY(!white.isEmpty());
        PlayerScreenController::Options options = f.options();
        options.outputs = PlayerOutputs{.renderVideo = true, .audio = false};
        PlayerScreen screen(f.state, false, options);
        screen.resize(1200, 760);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        PlayerScreenController &c = screen.controller();
        await(c.playFile(LocalPlaylistEntry{white, u"white.mkv"_qs, 0, {}}, 0), openLimitMs);
        QVERIFY2(c.state().ready(), qPrintable(c.state().error().value_or(QString())));
        await(c.state().playerService().pause());
        QTRY_VERIFY_WITH_TIMEOUT(screen.videoWidget()->controller() && screen.videoWidget()->controller()->renderedFrames() > 0,
                                 openLimitMs);
        c.chrome().showControls(false);
        QWidget *bar = screen.topBar();
        QLabel *title = bar->findChild<QLabel *>(u"playbackTitle"_qs);
        QVERIFY(bar->isVisible() && title);
        QImage shot;
        // The picture is white where nothing lies over it.
        QTRY_VERIFY_WITH_TIMEOUT((shot = screen.grab().toImage(),
                                  qGray(pixelOf(shot, &screen, screen.videoSurface(), screen.videoSurface()->rect().center()).rgb()) > 240),
                                 uiLimitMs);

        // Down through the bar's top edge, left of the title's text: no step sharper than a soft
        // shadow's.
        const int x = title->mapTo(bar, QPoint(4, 0)).x();
        int sharpest = 0;
        for (int y = -6; y < 12; ++y) {
            const int a = qGray(pixelOf(shot, &screen, bar, {x, y - 1}).rgb());
            const int b = qGray(pixelOf(shot, &screen, bar, {x, y}).rgb());
            sharpest = std::max(sharpest, std::abs(a - b));
        }
        QVERIFY2(sharpest <= 16, qPrintable(QString::number(sharpest)));

        // The texts' ink against what lies most behind them, in the top bar and the transport bar.
        for (QLabel *text : {title, screen.transportBar()->positionClock(), screen.transportBar()->durationClock()}) {
            const double found = inkContrast(shot, &screen, text);
            QVERIFY2(found >= 4.5, qPrintable(text->objectName() + u" at "_qs + QString::number(found)));
        }
    }

    // After a failed opening in full screen, Escape still leaves it; the error shows in place of
    // the picker and the bar stays off.
    void failedOpenInFullscreen()
    {
        Fixture f;
        QTemporaryDir dir;
        auto screen = f.make(false);
        PlayerScreenController &c = screen->controller();
        await(c.playFile(LocalPlaylistEntry{clip(), u"ok.mkv"_qs, 0, {}}, 0), openLimitMs);
        screen->transportBar()->fullscreenButton()->click();
        QVERIFY(c.chrome().desktopFullscreen());
        const QString corrupt = dir.path() + u"/broken.mkv"_qs;
        QFile file(corrupt);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(32 * 1024, '\x22'));
        file.close();
        await(c.playFile(LocalPlaylistEntry{corrupt, u"broken.mkv"_qs, 0, {}}, 0), openLimitMs);
        QVERIFY(screen->statusText().startsWith(u"Playback failed: "));
        QVERIFY(!screen->pickerCard()->isVisible());
        QVERIFY(!screen->transportBar()->playPauseButton()->isEnabled());
        QVERIFY(screen->transportBar()->fullscreenButton()->isEnabled());
        QTest::keyClick(screen.get(), Qt::Key_Escape);
        QVERIFY(!c.chrome().desktopFullscreen());
    }

    // A file chosen with the picker that the player cannot open: the overlay keeps its frame and
    // tells the player's reason in the interface's words; the log keeps the player's own.
    void aFileThePlayerCannotOpenIsWorded_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("playersWords");
        QTest::addColumn<QString>("shown");
        QTest::newRow("not a media file") << u"noise"_qs << u"unrecognized file format"_qs
                                          << u"Playback failed: 无法识别该媒体的格式"_qs;
        QTest::newRow("subtitles only") << u"subtitles"_qs << u"no audio or video data played"_qs
                                        << u"Playback failed: 该媒体中没有可以播放的音频或视频"_qs;
    }
    void aFileThePlayerCannotOpenIsWorded()
    {
        QFETCH(QString, kind);
        QFETCH(QString, playersWords);
        QFETCH(QString, shown);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"film.mkv"_qs);
        if (kind == u"noise") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(64 * 1024, '\x5a'));
        } else if (kind == u"subtitles") {
            QFile srt(dir.filePath(u"film.srt"_qs));
            QVERIFY(srt.open(QIODevice::WriteOnly));
            srt.write("1\n00:00:00,000 --> 00:00:05,000\nHello\n\n2\n00:00:05,000 --> 00:00:10,000\nAgain\n");
            srt.close();
            QProcess ffmpeg;
            ffmpeg.start(u"ffmpeg"_qs, {u"-v"_qs, u"error"_qs, u"-y"_qs, u"-i"_qs, srt.fileName(), path});
            QVERIFY(ffmpeg.waitForFinished(120000) && ffmpeg.exitCode() == 0);
        }
        Fixture f;
        f.picked = path;
        auto screen = f.make(false);
        PlayerScreenController &c = screen->controller();
        QSignalSpy opened(&c, &PlayerScreenController::openFinished);
        const qsizetype logFrom = AppDiagnosticsLogger::instance().snapshot().size();
        auto *pick = screen->pickerCard()->findChild<QPushButton *>(u"pickVideoButton"_qs);
        QVERIFY(pick && pick->isVisible());
        QTest::mouseClick(pick, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(opened.size() == 1, openLimitMs);
        QTRY_COMPARE_WITH_TIMEOUT(screen->statusText(), shown, uiLimitMs);
        const QList<AppDiagnosticsLogEntry> log = AppDiagnosticsLogger::instance().snapshot().mid(logFrom);
        QVERIFY(std::any_of(log.cbegin(), log.cend(),
                            [&](const AppDiagnosticsLogEntry &e) { return e.toTextLine().contains(playersWords); }));
    }

    // The picture takes real mouse buttons and keys: a right-button hold doubles the rate until
    // release, a double click on the left third seeks back, and a held Space toggles once.
    void mouseAndKeysOnThePicture()
    {
        Fixture f;
        auto screen = f.make(false);
        PlayerScreenController &c = screen->controller();
        await(c.playFile(LocalPlaylistEntry{clip(), u"ok.mkv"_qs, 0, {}}, 0, std::chrono::seconds(20), false),
              openLimitMs);
        QTRY_VERIFY_WITH_TIMEOUT(c.state().ready() && !c.state().isPlaying(), uiLimitMs);
        QWidget *layer = screen->gestureLayer();
        QTRY_VERIFY_WITH_TIMEOUT(layer->isVisible(), uiLimitMs);
        const QPoint middle(layer->width() / 2, layer->height() / 2);

        QTest::mousePress(layer, Qt::RightButton, {}, middle);
        f.clock.advance(300ms);
        QTRY_COMPARE_WITH_TIMEOUT(prop(c, "speed").toDouble(), 2.0, uiLimitMs);
        QTest::mouseRelease(layer, Qt::RightButton, {}, middle);
        QTRY_COMPARE_WITH_TIMEOUT(prop(c, "speed").toDouble(), 1.0, uiLimitMs);

        QTest::mouseDClick(layer, Qt::LeftButton, {}, QPoint(layer->width() / 6, layer->height() / 2));
        QTRY_COMPARE_WITH_TIMEOUT(c.chrome().gestureOverlayText().value_or(QString()), u"快退 10s"_qs, uiLimitMs);

        screen->setFocus();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, {}, u" "_qs);
        QApplication::sendEvent(screen.get(), &press);
        for (int i = 0; i < 3; ++i) {
            QKeyEvent up(QEvent::KeyRelease, Qt::Key_Space, {}, u" "_qs, true);
            QKeyEvent again(QEvent::KeyPress, Qt::Key_Space, {}, u" "_qs, true);
            QApplication::sendEvent(screen.get(), &up);
            QApplication::sendEvent(screen.get(), &again);
        }
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, {}, u" "_qs);
        QApplication::sendEvent(screen.get(), &release);
        QTRY_COMPARE_WITH_TIMEOUT(prop(c, "pause"), u"no"_qs, uiLimitMs);
        QTest::qWait(100);
        QCOMPARE(prop(c, "pause"), u"no"_qs);
    }

    // The left button over the phone layout's picture, through the shared gesture tracker: a
    // click toggles the controls as the button comes up, a sideways drag seeks by its share of
    // the clip, a drag down on the left half dims the picture, and a held press speeds playback
    // up until the button comes up.
    void leftButtonGesturesOnThePicture()
    {
        Fixture f;
        auto screen = f.make(true);
        PlayerScreenController &c = screen->controller();
        await(c.playFile(LocalPlaylistEntry{clip(), u"ok.mkv"_qs, 0, {}}, 0, std::chrono::seconds(10), false),
              openLimitMs);
        QTRY_VERIFY_WITH_TIMEOUT(c.state().ready() && !c.state().isPlaying(), uiLimitMs);
        QWidget *layer = screen->gestureLayer();
        QTRY_VERIFY_WITH_TIMEOUT(layer->isVisible(), uiLimitMs);
        QWindow *window = screen->windowHandle();
        const auto at = [&](QPoint p) { return layer->mapTo(screen.get(), p); };
        const int w = layer->width(), h = layer->height();

        QVERIFY(c.chrome().controlsVisible());
        QTest::mouseClick(window, Qt::LeftButton, {}, at(QPoint(w / 2, h / 2)));
        QTRY_VERIFY_WITH_TIMEOUT(!c.chrome().controlsVisible(), uiLimitMs);

        // A sixth of the width moves a sixth of the 30 s clip: 5 s on from where it stood (the
        // opening seek lands near 10 s, on a frame).
        const std::chrono::microseconds from = c.state().position();
        QTest::mousePress(window, Qt::LeftButton, {}, at(QPoint(w / 3, h / 2)));
        QTest::mouseMove(window, at(QPoint(w / 3 + w / 6, h / 2)));
        QTRY_COMPARE_WITH_TIMEOUT(c.chrome().gestureOverlayIcon(), PlayerScreenController::OverlayIcon::Forward, uiLimitMs);
        QTest::mouseRelease(window, Qt::LeftButton, {}, at(QPoint(w / 3 + w / 6, h / 2)));
        const auto seekedBy = [&] { return (c.state().position() - from).count() / 1e6; };
        QTRY_VERIFY2_WITH_TIMEOUT(std::abs(seekedBy() - 5) < 0.1,
                                  qPrintable(u"moved %1 s from %2 s"_qs.arg(seekedBy()).arg(from.count() / 1e6)), uiLimitMs);

        QTest::mousePress(window, Qt::LeftButton, {}, at(QPoint(w / 4, h / 2)));
        QTest::mouseMove(window, at(QPoint(w / 4, h / 2 + h / 4)));
        QTRY_COMPARE_WITH_TIMEOUT(c.chrome().brightness(), 1.0 - double(h / 4) / h, uiLimitMs);
        QTest::mouseRelease(window, Qt::LeftButton, {}, at(QPoint(w / 4, h / 2 + h / 4)));

        QTest::mousePress(window, Qt::LeftButton, {}, at(QPoint(w / 2, h / 2)));
        QTRY_COMPARE_WITH_TIMEOUT(prop(c, "speed").toDouble(), 2.0, uiLimitMs);
        QTest::mouseRelease(window, Qt::LeftButton, {}, at(QPoint(w / 2, h / 2)));
        QTRY_COMPARE_WITH_TIMEOUT(prop(c, "speed").toDouble(), 1.0, uiLimitMs);
    }

    // A click on a control of a side panel or on the volume bar leaves the keys to the screen:
    // Space pressed at the window then plays or pauses and the Down arrow lowers the volume,
    // while the control keeps what the click gave it.
    void chromeControlsLeaveTheKeysToTheScreen_data()
    {
        QTest::addColumn<QString>("chip");
        QTest::addColumn<QString>("control");
        QTest::newRow("danmaku switch") << u"弹幕"_qs << u"danmakuEnabled"_qs;
        QTest::newRow("danmaku offset") << u"弹幕"_qs << u"弹幕同步"_qs;
        QTest::newRow("subtitle bold") << u"字幕"_qs << u"subtitleBold"_qs;
        QTest::newRow("subtitle delay") << u"字幕"_qs << u"字幕同步"_qs;
        QTest::newRow("volume bar") << QString() << u"volumeBar"_qs;
    }

    void chromeControlsLeaveTheKeysToTheScreen()
    {
        QFETCH(QString, chip);
        QFETCH(QString, control);
        Fixture f;
        auto screen = f.make(false);
        PlayerScreenController &c = screen->controller();
        await(c.playFile(LocalPlaylistEntry{clip(), u"ok.mkv"_qs, 0, {}}, 0), openLimitMs);
        QTRY_VERIFY_WITH_TIMEOUT(c.state().ready() && c.state().isPlaying(), uiLimitMs);
        QVERIFY(activateForKeys(screen.get()));
        // The bars hide a second after they show; held up, they outlast however long the
        // activation took on a busy machine.
        c.chrome().showControls(false);
        if (!chip.isEmpty()) {
            QTest::mouseClick(screen->chip(chip), Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(screen->sidePanel()->isVisible(), uiLimitMs);
        }
        QWidget *target = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((target = screen->findChild<QWidget *>(control)) && !target->visibleRegion().isEmpty(),
                                 uiLimitMs);
        // The panels' on/off rows are the kit's switches, not bare check boxes.
        if (qobject_cast<QCheckBox *>(target))
            QVERIFY(qobject_cast<Switch *>(target));
        QTest::mouseClick(target, Qt::LeftButton);
        const auto stateOf = [&] {
            QWidget *w = screen->findChild<QWidget *>(control);
            if (auto *box = qobject_cast<QCheckBox *>(w))
                return QVariant(box->isChecked());
            return QVariant(qobject_cast<AppSlider *>(w)->value());
        };
        const QVariant clicked = stateOf();

        QWindow *window = screen->windowHandle();
        QTest::keyClick(window, Qt::Key_Space);
        QTRY_VERIFY_WITH_TIMEOUT(!c.state().isPlaying(), uiLimitMs);
        const double volume = c.chrome().desktopCurrentVolume();
        QTest::keyClick(window, Qt::Key_Down);
        QTRY_VERIFY_WITH_TIMEOUT(c.chrome().desktopCurrentVolume() < volume, uiLimitMs);
        QVERIFY(!target->hasFocus());
        // The volume bar shows the volume the key lowered; the panels' controls keep their value
        // (a slider's comes back from the player rounded differently than it went out).
        if (control != u"volumeBar")
            QVERIFY2(qAbs(stateOf().toDouble() - clicked.toDouble()) < 1e-9,
                     qPrintable(stateOf().toString() + u" != "_qs + clicked.toString()));
    }

    void phoneLayout()
    {
        Fixture f;
        auto screen = f.make(true, {420, 800});
        PlayerScreenController &c = screen->controller();
        QCOMPARE(screen->statusText(), u"选择一个视频播放"_qs);
        QCOMPARE(screen->titleText(), u"Tavimo"_qs);
        QVERIFY(screen->appBarAction(u"选集"_qs));
        QVERIFY(screen->appBarAction(u"切换软解"_qs));
        QVERIFY(screen->appBarAction(u"Orientation: Auto"_qs));
        const QVariantMap params = c.appBarSlotParams();
        QCOMPARE(params.value(u"page"_qs), u"player"_qs);
        QCOMPARE(params.value(u"source"_qs), u"local"_qs);
        QCOMPARE(params.value(u"fileName"_qs), u"Tavimo"_qs);
        QCOMPARE(params.value(u"playback"_qs).toMap().value(u"title"_qs), u"Tavimo"_qs);
        QVERIFY(!screen->phoneControls()->params().enabled);

        screen->appBarAction(u"选集"_qs)->click();
        BottomSheet *sheet = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((sheet = screen->findChild<BottomSheet *>(u"playlistSheet"_qs)), uiLimitMs);
        QVERIFY(sheet->findChild<QLabel *>());
        QCOMPARE(sheet->findChild<QLabel *>()->text(), u"No playlist items"_qs);
        sheet->reject();

        screen->appBarAction(u"Orientation: Auto"_qs)->click();
        QVERIFY(screen->appBarAction(u"Orientation: Landscape"_qs));
    }

    // The phone layout's danmaku sheet closed while its online load or manual match runs: the
    // load ends afterwards and its source still reaches the screen.
    void danmakuSheetClosedWhileItsLoadRuns_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("slowPath");
        QTest::newRow("online load") << u"在线"_qs << u"/api/v2/match"_qs;
        QTest::newRow("manual match") << u"手动"_qs << u"/api/v2/comment/*"_qs;
    }
    void danmakuSheetClosedWhileItsLoadRuns()
    {
        QFETCH(QString, button);
        QFETCH(QString, slowPath);
        Fixture f;
        DemoDanmakuServer danmaku;
        await(f.state.danmakuSettings().setDanmakuApiUrls({danmaku.baseUrl().toString()}));
        await(f.state.danmakuSettings().setDanmakuEnabled(false)); // no automatic load at the opening
        QString movie;
        for (const DemoDanmakuEpisode &e : danmaku.episodes())
            if (e.animeTitle == e.episodeTitle)
                movie = e.animeTitle;
        // The WebDAV browser's hand-off opens the phone layout; the file is named after a demo
        // movie, so the API matches it.
        auto *home = new QWidget;
        Navigator navigator(home);
        navigator.resize(420, 800);
        navigator.show();
        QVERIFY(QTest::qWaitForWindowExposed(&navigator));
        LocalPlaybackHandoff handoff;
        handoff.items = {{movie + u".mkv"_qs, clip(), 100}};
        startGuarded([](Navigator &n, AppState &s, LocalPlaybackHandoff h, PlayerScreenController::Options o) -> QCoro::Task<> {
            QCoro::Task<QVariant> pushing = PlayerScreen::openHandoff(n, s, std::move(h), std::move(o));
            co_await std::move(pushing);
        }(navigator, f.state, handoff, f.options()));
        auto *screen = qobject_cast<PlayerScreen *>(navigator.top());
        QVERIFY(screen);
        PlayerScreenController &c = screen->controller();
        QTRY_VERIFY_WITH_TIMEOUT(c.state().ready() && c.playlist().currentEntry(), openLimitMs);

        QTest::mouseClick(screen->appBarAction(u"弹幕"_qs), Qt::LeftButton);
        QPointer<BottomSheet> sheet;
        QTRY_VERIFY_WITH_TIMEOUT((sheet = screen->findChild<BottomSheet *>(u"danmakuSheet"_qs)) && sheet->isVisible(),
                                 uiLimitMs);
        QPushButton *load = nullptr;
        for (QPushButton *b : sheet->findChildren<QPushButton *>())
            if (b->text() == button)
                load = b;
        QVERIFY(load);
        // Long enough for the sheet to be closed before the answer, however busy the machine.
        danmaku.setFault(slowPath, {.delayMs = 4000});
        QTest::mouseClick(load, Qt::LeftButton);
        if (button == u"手动") {
            // The real search dialog: search the suggested name, click the first result.
            QPointer<DanmakuManualSearchDialog> dialog; // deleted once it has answered
            QTRY_VERIFY_WITH_TIMEOUT((dialog = screen->findChild<DanmakuManualSearchDialog *>()) && dialog->isVisible(),
                                     uiLimitMs);
            QTest::mouseClick(dialog->searchButton(), Qt::LeftButton);
            // A search with a single exact match may answer by itself.
            QTRY_VERIFY_WITH_TIMEOUT(!dialog || dialog->resultList()->count() > 0, uiLimitMs);
            if (dialog && dialog->isVisible()) {
                QListWidget *list = dialog->resultList();
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
            }
            QTRY_VERIFY_WITH_TIMEOUT(!dialog || !dialog->isVisible(), uiLimitMs);
        }
        QTRY_VERIFY_WITH_TIMEOUT(MaterialIcons::nameOf(load) == u"hourglass_empty"_qs && load->text() == button, uiLimitMs);

        QTest::keyClick(sheet->windowHandle(), Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!sheet, uiLimitMs);
        QTRY_COMPARE_WITH_TIMEOUT(c.danmaku().sources().size(), 1, uiLimitMs);
    }

    // A page pushed over the screen's route releases the player; coming back shows the picker
    // and does not reopen the file.
    void coveredByAnotherPage()
    {
        Fixture f;
        auto *home = new QWidget;
        auto *layout = new QVBoxLayout(home);
        auto *screen = new PlayerScreen(f.state, false, f.options());
        layout->addWidget(screen);
        Navigator navigator(home);
        connect(&navigator, &Navigator::routePushed, &navigator,
                [](QWidget *route, QWidget *previous) { AppRouteObserver::instance().didPush(route, previous); });
        connect(&navigator, &Navigator::routePopped, &navigator,
                [](QWidget *route, QWidget *current) { AppRouteObserver::instance().didPop(route, current); });
        navigator.resize(1200, 760);
        navigator.show();
        QVERIFY(QTest::qWaitForWindowExposed(&navigator));
        PlayerScreenController &c = screen->controller();
        await(c.playFile(LocalPlaylistEntry{clip(), u"one.mkv"_qs, 0, {}}, 0), openLimitMs);
        QVERIFY(c.state().ready());

        startGuarded([](Navigator &n) -> QCoro::Task<> {
            QCoro::Task<QVariant> pushing = n.open(new QWidget);
            co_await std::move(pushing);
        }(navigator));
        QTRY_VERIFY_WITH_TIMEOUT(!c.state().playerOpen(), uiLimitMs);
        QVERIFY(navigator.maybePop());
        QTRY_VERIFY_WITH_TIMEOUT(screen->pickerCard()->isVisible(), uiLimitMs);
        QTest::qWait(200);
        QVERIFY(!c.state().playerOpen());
        QCOMPARE(c.playlist().currentIndex(), 0);
    }

    // The WebDAV browser's hand-off: the entry point parks the playlist and pushes the phone
    // layout, which plays the tapped entry; the controls there hide after 3 s.
    void handoffEntryPoint()
    {
        Fixture f;
        auto *home = new QWidget;
        Navigator navigator(home);
        navigator.resize(480, 800);
        navigator.show();
        QVERIFY(QTest::qWaitForWindowExposed(&navigator));
        LocalPlaybackHandoff handoff;
        handoff.items = {{u"one.mkv"_qs, clip(), 100}, {u"two.mkv"_qs, clip(), 100}};
        handoff.startIndex = 1;
        startGuarded([](Navigator &n, AppState &s, LocalPlaybackHandoff h, PlayerScreenController::Options o) -> QCoro::Task<> {
            QCoro::Task<QVariant> pushing = PlayerScreen::openHandoff(n, s, std::move(h), std::move(o));
            co_await std::move(pushing);
        }(navigator, f.state, handoff, f.options()));
        auto *screen = qobject_cast<PlayerScreen *>(navigator.top());
        QVERIFY(screen);
        QVERIFY(screen->controller().state().fullScreen());
        QVERIFY(!f.state.pendingLocalPlaybackHandoff);
        QTRY_VERIFY_WITH_TIMEOUT(screen->controller().state().ready(), openLimitMs);
        QCOMPARE(screen->titleText(), u"two.mkv"_qs);
        QCOMPARE(screen->controller().playlist().files().size(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(screen->phoneControls()->params().enabled, uiLimitMs);
        QTRY_VERIFY_WITH_TIMEOUT(screen->controller().chrome().controlsHideTimerActive(), uiLimitMs);
        f.clock.advance(2999ms);
        QTest::qWait(20);
        QVERIFY(screen->controller().chrome().controlsVisible());
        f.clock.advance(1ms);
        QTRY_VERIFY_WITH_TIMEOUT(!screen->phoneControls()->isVisible(), uiLimitMs);
        QVERIFY(navigator.maybePop());
    }
};

QTEST_MAIN(TestPlayerScreen)
#include "tst_player_screen.moc"
