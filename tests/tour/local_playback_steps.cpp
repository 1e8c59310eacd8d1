/*
 * Builds three tour steps that drive the local playback screen with clips generated by ffmpeg.
 * Each step has a name, a coroutine that acts on the window, and a check that returns what is
 * still missing, or an empty string once nothing is. The order matters: the second step plays a
 * file in the screen the first one opened, while the third returns to the first page and starts a
 * hand-off. Callbacks look the screen up afresh, so the steps share only the window's state and
 * the clip folder.
 */
#include "tour_context.h"
#include "tour_step.h"

#include "app/pages/local_playback/local_picker_card.h"
#include "app/pages/local_playback/player_screen.h"
#include "app/tavimo_app.h"
#include "core/guarded_task.h"
#include "player/mpv_video_controller.h"
#include "player/video_view.h"
#include "ui/navigator.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

namespace tavimo::tour {

namespace {

// Two short clips in a folder of their own, made once per run.
QString clipFolder()
{
    // Static, so the folder lasts until the program ends, when QTemporaryDir removes it along with
    // the clips.
    static QTemporaryDir dir;
    static bool made = false;
    if (!made) {
        // Set before ffmpeg runs, so a failed encode is not repeated on later calls; the missing
        // file then shows up in the steps' checks.
        made = true;
        for (const QString &name : {u"Northern Lights E01.mkv"_qs, u"Northern Lights E02.mkv"_qs}) {
            QProcess ffmpeg;
            // Each clip is 20 seconds of test picture at 25 frames per second, 500 frames, with a
            // 440 Hz tone. The output path has to stay the last argument.
            ffmpeg.start(u"ffmpeg"_qs, {u"-v"_qs, u"error"_qs, u"-y"_qs, u"-f"_qs, u"lavfi"_qs, u"-i"_qs,
                                        u"testsrc2=size=640x360:rate=25:duration=20"_qs, u"-f"_qs, u"lavfi"_qs,
                                        u"-i"_qs, u"sine=f=440:d=20"_qs, u"-c:v"_qs, u"libx264"_qs, u"-preset"_qs,
                                        u"ultrafast"_qs, u"-pix_fmt"_qs, u"yuv420p"_qs, u"-c:a"_qs, u"aac"_qs,
                                        dir.path() + u'/' + name});
            // Blocks the calling thread for up to 120 seconds per clip, so the path is not handed
            // out while an encode is still being waited for.
            ffmpeg.waitForFinished(120000);
        }
    }
    return dir.path();
}

// Drops the QVariant so that the opening of a page fits the plain Task<> given to startGuarded.
// Taking the task by value keeps it alive in this coroutine's frame while it is awaited.
QCoro::Task<> pushAndForget(QCoro::Task<QVariant> pushing)
{
    co_await std::move(pushing);
}

// Null unless the navigator's top page is a visible PlayerScreen in the wanted layout, so a screen
// left over from a step with the other layout does not count.
PlayerScreen *shownScreen(TourContext &ctx, bool fullScreen)
{
    auto *screen = qobject_cast<PlayerScreen *>(ctx.window().navigator()->top());
    return screen && screen->isVisible() && screen->controller().state().fullScreen() == fullScreen ? screen : nullptr;
}

// Accepts the null that shownScreen may return. The error is tested before readiness, so a failed
// clip is reported with its own message and not as a player that is not ready.
QString playing(PlayerScreen *screen)
{
    if (!screen)
        return u"the local playback screen is not shown"_qs;
    PlayerScreenController &c = screen->controller();
    if (c.state().error())
        return u"playback failed: "_qs + *c.state().error();
    if (!c.state().ready())
        return u"the player is not ready"_qs;
    MpvVideoController *output = screen->videoWidget() ? screen->videoWidget()->controller() : nullptr;
    if (!output || output->renderedFrames() < 3)
        return u"no frame of the clip was drawn"_qs;
    // The picture is shown with its controls, as a user pointing at it sees it.
    c.chrome().showControls(false);
    return {};
}

} // namespace

QList<TourStep> localPlaybackTourSteps()
{
    QList<TourStep> steps;

    // The server page's local-player entry: the cinematic layout with the drop target.
    steps.append({u"local-playback-empty"_qs,
                  [](TourContext &ctx) -> QCoro::Task<> {
                      Navigator *navigator = ctx.window().navigator();
                      navigator->popUntilFirst();
                      // Not awaited: the step ends at once and its check judges whether the screen
                      // came up.
                      startGuarded(pushAndForget(navigator->open(new PlayerScreen(ctx.state(), false))));
                      co_return;
                  },
                  [](TourContext &ctx) -> QString {
                      PlayerScreen *screen = shownScreen(ctx, false);
                      if (!screen)
                          return u"the local playback screen is not shown"_qs;
                      if (!screen->pickerCard()->isVisible())
                          return u"the drop target is not shown"_qs;
                      if (!ctx.showsText(u"拖放视频文件到这里即可打开"_qs))
                          return u"the drop target's title is not shown"_qs;
                      return {};
                  }});

    // A file of the folder plays; the folder is its playlist.
    steps.append({u"local-playback-file"_qs,
                  [](TourContext &ctx) -> QCoro::Task<> {
                      if (PlayerScreen *screen = shownScreen(ctx, false))
                          startGuarded(screen->controller().playlist().openLocalVideoFromPath(
                              clipFolder() + u"/Northern Lights E02.mkv"_qs));
                      co_return;
                  },
                  [](TourContext &ctx) -> QString {
                      PlayerScreen *screen = shownScreen(ctx, false);
                      if (const QString missing = playing(screen); !missing.isEmpty())
                          return missing;
                      // Only one path was opened, so a count of 2 shows that its neighbour in the
                      // clip folder was picked up too.
                      if (screen->controller().playlist().files().size() != 2)
                          return u"the folder is not the playlist"_qs;
                      if (!ctx.showsText(u"Northern Lights E02.mkv"_qs))
                          return u"the file's title is not shown"_qs;
                      return {};
                  }});

    // The WebDAV browser's hand-off: the phone layout plays the tapped entry.
    steps.append({u"local-playback-handoff"_qs,
                  [](TourContext &ctx) -> QCoro::Task<> {
                      Navigator *navigator = ctx.window().navigator();
                      navigator->popUntilFirst();
                      LocalPlaybackHandoff handoff;
                      for (const QString &name : {u"Northern Lights E01.mkv"_qs, u"Northern Lights E02.mkv"_qs})
                          handoff.items.append({name, clipFolder() + u'/' + name, 0});
                      startGuarded(pushAndForget(PlayerScreen::openHandoff(*navigator, ctx.state(), handoff)));
                      co_return;
                  },
                  [](TourContext &ctx) -> QString {
                      // Asks for the full-screen state, which the screen of the two steps above
                      // fails.
                      PlayerScreen *screen = shownScreen(ctx, true);
                      if (const QString missing = playing(screen); !missing.isEmpty())
                          return missing;
                      if (!ctx.showsText(u"Northern Lights E01.mkv"_qs))
                          return u"the file's title is not shown"_qs;
                      return {};
                  }});
    return steps;
}

} // namespace tavimo::tour
