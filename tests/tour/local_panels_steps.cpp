/*
 * Plays a generated episode in the player screen and goes through its side panels, checking the
 * texts of each one over a drawn picture with a danmaku file loaded. The first step creates the
 * screen and starts playback; the later ones find that screen on top of the navigator, so they
 * depend on it. An action brings up its panel, and the shared check then tests the screen, the
 * picture, the danmaku and the panel in turn and returns the first thing missing. That check also
 * acts: it can start the danmaku import and switch the panel.
 */
#include "tour_context.h"
#include "tour_step.h"

#include "app/pages/local_playback/desktop_transport_bar.h"
#include "app/pages/local_playback/local_danmaku_controller.h"
#include "app/pages/local_playback/local_side_panel_body.h"
#include "app/pages/local_playback/player_screen.h"
#include "app/tavimo_app.h"
#include "core/guarded_task.h"
#include "player/mpv_video_controller.h"
#include "player/video_view.h"
#include "ui/navigator.h"

#include <QComboBox>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace tavimo::tour {

namespace {

using Panel = PlayerScreenController::SidePanel;

// A season of two episodes, the first in two lines, and a danmaku file for it.
QString episodeFolder()
{
    // Static, so the folder and its files last until the process ends and the player can keep
    // reading them; the directory is removed when the object is destroyed.
    static QTemporaryDir dir;
    static bool made = false;
    // The videos are generated on the first call only; later calls, also those from the check,
    // just return the path.
    if (!made) {
        made = true;
        // The names carry the test data: two files share S01E01 and differ in their line, which
        // gives the line panel two entries, and S01E02 gives the episode panel a second episode.
        for (const QString &name : {u"Harbor Detectives S01E01 line 1.mkv"_qs, u"Harbor Detectives S01E01 line 2.mkv"_qs,
                                    u"Harbor Detectives S01E02.mkv"_qs}) {
            QProcess ffmpeg;
            // Encodes a test picture and a tone of 30 seconds each; at 25 frames per second that
            // makes 750 frames. The language tag on the first audio stream is the "jpn" that the
            // audio panel's step looks for.
            ffmpeg.start(u"ffmpeg"_qs, {u"-v"_qs, u"error"_qs, u"-y"_qs, u"-f"_qs, u"lavfi"_qs, u"-i"_qs,
                                        u"testsrc2=size=640x360:rate=25:duration=30"_qs, u"-f"_qs, u"lavfi"_qs,
                                        u"-i"_qs, u"sine=f=440:d=30"_qs, u"-c:v"_qs, u"libx264"_qs, u"-preset"_qs,
                                        u"ultrafast"_qs, u"-pix_fmt"_qs, u"yuv420p"_qs, u"-c:a"_qs, u"aac"_qs,
                                        u"-metadata:s:a:0"_qs, u"language=jpn"_qs, dir.path() + u'/' + name});
            // Blocks the calling thread for up to 120000 ms, two minutes, per file, so the first
            // call can take a while.
            ffmpeg.waitForFinished(120000);
        }
        QByteArray xml = "<i>";
        const QList<QByteArray> lines{"好看", "来了来了", "名场面", "前方高能", "这段配乐绝了", "哈哈哈哈", "打卡", "经典"};
        // Spreads 120 comments over the video, one per quarter second plus a shift of 0 to 0.6
        // seconds. Comment 6 gets 1.50 + 0.60 = 2.10 and comment 7 gets 1.75 + 0 = 1.75, so the
        // times are not in ascending order. The eight texts repeat: comment 9 uses the second one.
        for (int i = 0; i < 120; ++i)
            xml += "<d p=\"" + QByteArray::number(i * 0.25 + (i % 7) * 0.1, 'f', 2) + ",1\">"
                + lines.at(i % lines.size()) + "</d>";
        xml += "</i>";
        QFile f(dir.path() + u"/Harbor Detectives S01E01.xml"_qs);
        f.open(QIODevice::WriteOnly);
        f.write(xml);
    }
    return dir.path();
}

QCoro::Task<> pushAndForget(QCoro::Task<QVariant> pushing)
{
    co_await std::move(pushing);
}

// Opens the first line of episode 1 and nothing else; the second line and the other episode that
// the panels list are neighbours in the same folder. The QPointer parameter is copied into the
// coroutine, and a screen that is already gone ends it at once.
QCoro::Task<> openWithDanmaku(QPointer<PlayerScreen> screen)
{
    if (!screen)
        co_return;
    const QString folder = episodeFolder();
    QCoro::Task<> opening = screen->controller().playlist().openLocalVideoFromPath(folder + u"/Harbor Detectives S01E01 line 1.mkv"_qs);
    co_await std::move(opening);
}

// Gives the player screen only if it is the navigator's top page, visible and not in full screen;
// in other cases the result is null, which callers must test.
PlayerScreen *desktopScreen(TourContext &ctx)
{
    auto *screen = qobject_cast<PlayerScreen *>(ctx.window().navigator()->top());
    return screen && screen->isVisible() && !screen->controller().state().fullScreen() ? screen : nullptr;
}

// The panel (none: no side panel) is open over a playing picture with the comments of the imported file flying.
QString panelShown(TourContext &ctx, Panel panel, const QStringList &texts)
{
    PlayerScreen *screen = desktopScreen(ctx);
    if (!screen)
        return u"the local playback screen is not shown"_qs;
    PlayerScreenController &c = screen->controller();
    if (c.state().error())
        return u"playback failed: "_qs + *c.state().error();
    MpvVideoController *output = screen->videoWidget() ? screen->videoWidget()->controller() : nullptr;
    // Being ready does not prove that a picture is on screen, so at least three frames must have
    // been rendered too.
    if (!c.state().ready() || !output || output->renderedFrames() < 3)
        return u"no frame of the episode was drawn"_qs;
    // The check is no coroutine and cannot await the import, so it starts it and reports the file
    // as not loaded. It can pass only on a later call, once a source is there.
    if (c.danmaku().sources().isEmpty()) {
        startGuarded(c.danmaku().importXmlFile(episodeFolder() + u"/Harbor Detectives S01E01.xml"_qs));
        return u"the danmaku file is not loaded"_qs;
    }
    // A toggle, so it is used only when another panel, or none, is open; otherwise it would act on
    // the panel that is already right.
    if (c.chrome().desktopPanel() != panel)
        c.chrome().toggleDesktopPanel(panel);
    if (panel != Panel::None && (!screen->sidePanelBody() || !screen->sidePanelBody()->isVisible()))
        return u"the side panel is not shown"_qs;
    for (const QString &text : texts)
        if (!ctx.showsText(text))
            return u"the panel does not show "_qs + text;
    c.chrome().showControls(false);
    return {};
}

// Builds a step for one panel. The action does nothing without a player screen and leaves the
// report to the check. The lambdas hold copies because they outlive this call. The action reads
// its panel through the lambda object, so a co_await added before that read would need the step to
// outlive the suspended coroutine.
TourStep panelStep(const QString &name, Panel panel, QStringList texts)
{
    return {name,
            [panel](TourContext &ctx) -> QCoro::Task<> {
                if (PlayerScreen *screen = desktopScreen(ctx)) {
                    if (screen->controller().chrome().desktopPanel() != panel)
                        screen->controller().chrome().toggleDesktopPanel(panel);
                }
                co_return;
            },
            [panel, texts](TourContext &ctx) { return panelShown(ctx, panel, texts); }};
}

} // namespace

// The first step is written out because it alone creates the screen and starts the episode. The
// others reuse that playback and must come after it.
QList<TourStep> localPanelsTourSteps()
{
    QList<TourStep> steps;
    steps.append({u"local-panel-episodes"_qs,
                  [](TourContext &ctx) -> QCoro::Task<> {
                      Navigator *navigator = ctx.window().navigator();
                      navigator->popUntilFirst();
                      auto *screen = new PlayerScreen(ctx.state(), false);
                      // Neither task is awaited: the screen is opened first, then the file is
                      // loaded into it, and the check follows the progress of both.
                      startGuarded(pushAndForget(navigator->open(screen)));
                      startGuarded(openWithDanmaku(screen));
                      co_return;
                  },
                  [](TourContext &ctx) -> QString {
                      if (const QString missing = panelShown(ctx, Panel::Episode, {u"S01E01"_qs, u"S01E02"_qs});
                          !missing.isEmpty())
                          return missing;
                      // The screen can be used here without a null test, because panelShown
                      // returned an empty string just before, which it does only when
                      // desktopScreen found one.
                      auto *seasons = desktopScreen(ctx)->findChild<QComboBox *>(u"seasonPicker"_qs);
                      // The season label comes from the S01 in the file names.
                      if (!seasons || seasons->currentText() != u"第01季")
                          return u"the season picker does not show 第01季"_qs;
                      return {};
                  }});
    steps.append(panelStep(u"local-panel-lines"_qs, Panel::Line, {u"线路 1"_qs, u"线路 2"_qs}));
    steps.append(panelStep(u"local-panel-audio"_qs, Panel::Audio, {u"jpn"_qs}));
    steps.append(panelStep(u"local-panel-subtitles"_qs, Panel::Subtitle, {u"字幕轨道"_qs, u"字幕大小"_qs}));
    steps.append(panelStep(u"local-panel-danmaku"_qs, Panel::Danmaku,
                           {u"启用弹幕"_qs, u"弹幕源"_qs, u"弹幕同步"_qs, u"0.0s"_qs}));
    steps.append(panelStep(u"local-panel-anime4k"_qs, Panel::Anime4k, {u"通用（更强修复）"_qs}));
    return steps;
}

} // namespace tavimo::tour
