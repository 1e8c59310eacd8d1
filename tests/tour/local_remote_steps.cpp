/*
 * Opens a hand-off with remote-control keys forced on and waits until the play/pause button holds
 * the keyboard focus. The action only prepares the setting, the windows and the page; the Up key
 * is sent from the check, which therefore has side effects and has to be called again after the
 * key before it can pass. The passing call also switches the forced keys off again.
 */
#include "tour_context.h"
#include "tour_step.h"

#include "app/pages/local_playback/player_screen.h"
#include "app/tavimo_app.h"
#include "core/guarded_task.h"
#include "player/mpv_video_controller.h"
#include "player/mpv_video_widget.h"
#include "player/playback_controls.h"
#include "state/app_state.h"
#include "ui/navigator.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QKeyEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QToolButton>

namespace tavimo::tour {

namespace {

QString remoteClip()
{
    // Static like the path's folder must be: the clip stays on disk between calls and goes when
    // the program ends.
    static QTemporaryDir dir;
    const QString path = dir.path() + u"/Northern Lights E03.mkv"_qs;
    // The file itself is the marker, so later calls skip the encode, and a run that left no file
    // is tried again.
    if (!QFile::exists(path)) {
        QProcess ffmpeg;
        ffmpeg.start(u"ffmpeg"_qs, {u"-v"_qs, u"error"_qs, u"-y"_qs, u"-f"_qs, u"lavfi"_qs, u"-i"_qs,
                                    u"testsrc2=size=640x360:rate=25:duration=20"_qs, u"-c:v"_qs, u"libx264"_qs,
                                    u"-preset"_qs, u"ultrafast"_qs, u"-pix_fmt"_qs, u"yuv420p"_qs, path});
        ffmpeg.waitForFinished(120000);
    }
    return path;
}

QCoro::Task<> pushAndForget(QCoro::Task<QVariant> pushing)
{
    co_await std::move(pushing);
}

} // namespace

QList<TourStep> localRemoteTourSteps()
{
    QList<TourStep> steps;

    // The hand-off's phone layout in remote-control key mode: Up on the remote has shown the
    // controls with the play/pause focused.
    steps.append({u"local-playback-remote-focus"_qs,
                  [](TourContext &ctx) -> QCoro::Task<> {
                      QCoro::Task<> setting = ctx.state().setForceRemoteControlKeys(true);
                      // Awaited, unlike the opening below, so the setting has finished changing
                      // before the player screen is created.
                      co_await std::move(setting);
                      // A sheet left open by an earlier page would hold the keyboard focus.
                      for (QWidget *window : ctx.shownWindows())
                          if (auto *dialog = qobject_cast<QDialog *>(window))
                              dialog->reject();
                      Navigator *navigator = ctx.window().navigator();
                      navigator->popUntilFirst();
                      LocalPlaybackHandoff handoff;
                      handoff.items.append({u"Northern Lights E03.mkv"_qs, remoteClip(), 0});
                      // Without automatic play the clip need not advance, which is why the check
                      // is content with a single drawn frame.
                      handoff.autoPlay = false;
                      startGuarded(pushAndForget(PlayerScreen::openHandoff(*navigator, ctx.state(), handoff)));
                  },
                  [](TourContext &ctx) -> QString {
                      auto *screen = qobject_cast<PlayerScreen *>(ctx.window().navigator()->top());
                      if (!screen || !screen->isVisible() || !screen->controller().fullScreen())
                          return u"the local playback screen is not shown"_qs;
                      PlayerScreenController &c = screen->controller();
                      if (c.error())
                          return u"playback failed: "_qs + *c.error();
                      MpvVideoController *output = screen->videoWidget() ? screen->videoWidget()->controller() : nullptr;
                      if (!c.ready() || !output || output->renderedFrames() < 1)
                          return u"no frame of the clip was drawn"_qs;
                      QToolButton *playPause = screen->phoneControls()->playPauseButton();
                      if (!playPause->hasFocus()) {
                          // Up is sent only while the screen itself has the focus. If another
                          // widget or none has it, no key goes out and the check just reports the
                          // missing focus.
                          if (QWidget *focus = QApplication::focusWidget(); focus == screen) {
                              QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, {});
                              // sendEvent delivers before it returns and does not take ownership,
                              // so the event can live on the stack.
                              QApplication::sendEvent(focus, &up);
                          }
                          // Returned even when the key has just moved the focus; the next call
                          // sees the button focused and passes. The early return also leaves
                          // remote mode on for that call.
                          return u"the play/pause button has no focus"_qs;
                      }
                      // Later steps see the phone layout without remote keys again; the
                      // controls stay, as nothing schedules their hiding.
                      startGuarded(ctx.state().setForceRemoteControlKeys(false));
                      return {};
                  }});
    return steps;
}

} // namespace tavimo::tour
