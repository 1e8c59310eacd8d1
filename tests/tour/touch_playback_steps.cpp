/*
 * Builds the tour's steps for the touch layout of the playback page. One episode is opened with
 * the platform given as not a desktop one, and its menu, sheets and episode picker are opened over
 * it in turn; a second episode then shows the intro prompt and a buffering report. Most actions
 * only start something, and the checks tell when it is ready. Some checks also act on the page, by
 * bringing the bars back or pausing the player. The steps share the open page and the app's
 * settings, so they need their order, and the last one sets intro skipping and picker titles again
 * and leaves the page.
 */
#include "tour_context.h"
#include "tour_step.h"

#include "app/pages/network_playback/anime4k_sheet.h"
#include "app/pages/network_playback/desktop_chrome_controller.h"
#include "app/pages/network_playback/play_network_page.h"
#include "app/pages/network_playback/playback_chrome_button.h"
#include "app/pages/network_playback/playback_video_layers.h"
#include "app/pages/network_playback/touch_app_bar.h"
#include "app/pages/network_playback/touch_danmaku_sheet.h"
#include "app/pages/network_playback/touch_episode_picker.h"
#include "app/pages/network_playback/touch_episode_row.h"
#include "app/pages/network_playback/touch_playback_chrome.h"
#include "app/pages/network_playback/touch_playback_controller.h"
#include "app/pages/network_playback/track_sheets.h"
#include "app/pages/network_playback/version_sheet.h"
#include "app/tavimo_app.h"
#include "core/guarded_task.h"
#include "player/mpv_player.h"
#include "player/playback_controls.h"
#include "state/app_state.h"
#include "ui/components/snack_bar.h"
#include "ui/navigator.h"

#include <QDialog>
#include <QToolButton>

namespace tavimo::tour {

namespace {

// Turns the page's task into one without a result by dropping the QVariant. The task is a
// parameter by value, so the coroutine's frame owns it for as long as it waits.
QCoro::Task<> playEpisode(QCoro::Task<QVariant> playing)
{
    co_await std::move(playing);
}

// The touch page fills the window with its video area, which leaves none of the page itself
// unobscured: it is looked for by its visibility alone.
PlayNetworkPage *touchPage(TourContext &ctx)
{
    // A page without a touch chrome has the other layout and is passed over. Callers can therefore
    // use touchChrome() without a test once they have a page from here.
    for (QWidget *top : ctx.shownWindows())
        for (PlayNetworkPage *page : top->findChildren<PlayNetworkPage *>())
            if (page->isVisible() && page->touchChrome())
                return page;
    return nullptr;
}

void closeDialogs(TourContext &ctx)
{
    // Looks at the main window's descendants, so a dialog without that parent is not closed.
    // Hidden dialogs are left alone.
    for (QDialog *dialog : ctx.window().window()->findChildren<QDialog *>())
        if (dialog->isVisible())
            dialog->reject();
}

// The check shared by the steps on the first episode: the page is there, the player runs and the
// app bar shows the title. It also acts, by calling the bars back each time it runs. After an
// empty result, touchPage() can be used without a null test.
QString layoutMissing(TourContext &ctx)
{
    PlayNetworkPage *page = touchPage(ctx);
    if (!page)
        return u"the touch playback page is not shown"_qs;
    PlayNetworkController &c = page->controller();
    // A failed player may never become ready, so the error is looked at first and its text is
    // reported in place of "not ready".
    if (c.error())
        return u"playback failed: "_qs + *c.error();
    if (!c.playerReady() || c.loading())
        return u"the player is not ready"_qs;
    // The bars stay up for the picture.
    page->chrome().showControls(false);
    // A bar can count as visible while it has no height, so both are tested.
    if (!page->touchChrome()->appBar()->isVisible() || page->touchChrome()->appBar()->height() == 0)
        return u"the app bar is hidden"_qs;
    // This title ties the check to the first step's episode. The steps on the second episode use
    // heldWithBars() for that reason.
    if (!ctx.showsText(u"Fog Signals"_qs))
        return u"the app bar does not show the title"_qs;
    return {};
}

// Opens a sheet (or the picker) over the playing touch page.
std::function<QCoro::Task<>(TourContext &)> open(std::function<QCoro::Task<>(TouchPlaybackChrome &)> opening)
{
    // The function is copied into the lambda, which runs after open() has returned.
    return [opening](TourContext &ctx) -> QCoro::Task<> {
        // The sheet of the step before and the episode picker are closed before the new one opens,
        // so that two of them do not overlap in the picture.
        closeDialogs(ctx);
        if (PlayNetworkPage *page = touchPage(ctx)) {
            page->touch()->closeEpisodePicker();
            page->chrome().showControls(false);
            // The sheet's task is started and not awaited, so the action ends at once and the
            // check finds out whether the sheet came up.
            startGuarded(opening(*page->touchChrome()));
        }
        co_return;
    };
}

template<typename Sheet>
std::function<QString(TourContext &)> sheetShows(QStringList texts)
{
    // The template argument decides which sheet counts, so another one left open does not pass.
    // The layout comes first, which reports a broken player as such and not as a missing sheet.
    return [texts](TourContext &ctx) -> QString {
        if (const QString missing = layoutMissing(ctx); !missing.isEmpty())
            return missing;
        auto *sheet = ctx.visible<Sheet>();
        if (!sheet)
            return u"the sheet is not shown"_qs;
        for (const QString &text : texts)
            if (!ctx.showsText(text))
                return u"the sheet does not show %1"_qs.arg(text);
        // A visible snack bar fails the check even when the sheet is complete, because it would
        // cover part of the picture.
        for (QWidget *snack : ctx.window().window()->findChildren<QWidget *>(QString::fromLatin1(SnackBar::objectName)))
            if (snack->isVisible())
                return u"a snack bar still covers the sheet"_qs;
        return {};
    };
}

// The touch page of an episode no earlier step played (an earlier stop would be the resume
// position), its intro running from 1 s to 6 s, opened at 3 s.
QCoro::Task<> openAtIntro(TourContext &ctx)
{
    closeDialogs(ctx);
    // Set before the page opens, so that the new page finds the setting on from its start. The
    // last step turns it off again.
    co_await ctx.state().playbackSettings().setAutoSkipIntro(true);
    Navigator *navigator = ctx.window().navigator();
    // Removes the first episode's page, so that touchPage() cannot return it in place of the new
    // one.
    navigator->popUntilFirst();
    PlayNetworkPageArgs args;
    args.title = u"The Ferry Case"_qs;
    args.itemId = u"201-2-1"_qs;
    args.seriesId = u"201"_qs;
    // 3 s lies between 1 s and 6 s, which leaves three seconds of intro, and it is not the
    // beginning, which the start-over hint in the check goes with.
    args.startPosition = std::chrono::seconds(3);
    PlayNetworkController::Options options;
    options.desktopPlatform = false;
    startGuarded(playEpisode(PlayNetworkPage::open(*navigator, ctx.state(), args, {}, options)));
}

// Playback held still with the bars up, so the picture shows the prompts under the app bar.
QString heldWithBars(PlayNetworkPage *page)
{
    // Takes the result of touchPage() as it is, null included. After an empty result the caller
    // can use both the page and its video layers without testing them.
    if (!page)
        return u"the touch playback page is not shown"_qs;
    PlayNetworkController &c = page->controller();
    if (c.error())
        return u"playback failed: "_qs + *c.error();
    if (!c.playerReady() || c.loading())
        return u"the player is not ready"_qs;
    // Playback opened at 3 s would run out of the intro at 6 s and the prompt would go, so the
    // player is paused as soon as it is ready. The test keeps later runs of the check from pausing
    // it again.
    if (c.playerService().isPlaying())
        startGuarded(c.playerService().pause());
    page->chrome().showControls(false);
    if (!page->videoLayers())
        return u"the touch layout has no prompt layer"_qs;
    return {};
}

} // namespace

// The steps fall into two runs, each starting with a page of its own: "Fog Signals" for the bars,
// sheets and picker, then "The Ferry Case" for the prompts. A step inside a run needs the page its
// run opened.
QList<TourStep> touchPlaybackTourSteps()
{
    QList<TourStep> steps;
    // The touch layout is never built on this platform; the tour says the platform is not a
    // desktop one to show it.
    steps.append({u"touch-playback-app-bar"_qs,
                  [](TourContext &ctx) -> QCoro::Task<> {
                      closeDialogs(ctx);
                      Navigator *navigator = ctx.window().navigator();
                      navigator->popUntilFirst();
                      PlayNetworkPageArgs args;
                      args.title = u"Fog Signals"_qs;
                      args.itemId = u"201-1-2"_qs;
                      args.seriesId = u"201"_qs;
                      PlayNetworkController::Options options;
                      options.desktopPlatform = false;
                      // The playing task is only started, so this action ends before the player is
                      // ready; the check reports that until it changes.
                      startGuarded(playEpisode(PlayNetworkPage::open(*navigator, ctx.state(), args, {}, options)));
                      co_return;
                  },
                  [](TourContext &ctx) -> QString {
                      if (const QString missing = layoutMissing(ctx); !missing.isEmpty())
                          return missing;
                      if (!touchPage(ctx)->touchChrome()->transport()->isVisible())
                          return u"the transport bar is hidden"_qs;
                      if (!touchPage(ctx)->touch()->canShowEpisodePickerButton())
                          return u"the transport bar offers no episode button yet"_qs;
                      return {};
                  }});
    // The app bar's more menu, opened from its button.
    steps.append(menuStep(u"touch-playback-app-bar-menu"_qs, [](TourContext &ctx) -> QWidget * {
        // Gives the button whose menu the step shows, or null while the page, its chrome or its
        // app bar is missing.
        PlayNetworkPage *page = touchPage(ctx);
        TouchPlaybackChrome *chrome = page ? page->touchChrome() : nullptr;
        return chrome && chrome->appBar() ? chrome->appBar()->findChild<QWidget *>(u"touchMore"_qs) : nullptr;
    }));
    // This step and the four after it follow one pattern: open() clears the page and starts the
    // sheet, sheetShows() checks its type and a few texts. The texts here have to match the demo
    // episode's tracks.
    steps.append({u"touch-playback-audio-sheet"_qs,
                  open([](TouchPlaybackChrome &chrome) { return chrome.showAudioTracks(); }),
                  sheetShows<AudioTracksSheet>({u"国语"_qs})});
    steps.append({u"touch-playback-subtitle-sheet"_qs,
                  open([](TouchPlaybackChrome &chrome) { return chrome.showSubtitleTracks(); }),
                  sheetShows<SubtitleTracksSheet>({u"字幕"_qs, u"字幕同步"_qs})});
    steps.append({u"touch-playback-danmaku-sheet"_qs,
                  open([](TouchPlaybackChrome &chrome) { return chrome.showDanmakuSheet(); }),
                  sheetShows<TouchDanmakuSheet>({u"启用弹幕"_qs, u"不透明度"_qs})});
    steps.append({u"touch-playback-anime4k-sheet"_qs,
                  open([](TouchPlaybackChrome &chrome) { return chrome.showAnime4kSheet(); }),
                  sheetShows<Anime4kSheet>({u"Anime4K（M）"_qs})});
    steps.append({u"touch-playback-version-sheet"_qs,
                  open([](TouchPlaybackChrome &chrome) { return chrome.switchVersion(); }),
                  sheetShows<VersionSheet>({u"版本选择"_qs})});
    steps.append({u"touch-playback-episode-picker"_qs,
                  [](TourContext &ctx) -> QCoro::Task<> {
                      closeDialogs(ctx);
                      // The call toggles, so an open picker is left as it is; toggling it would
                      // close it.
                      if (PlayNetworkPage *page = touchPage(ctx))
                          if (!page->touch()->episodePickerOpen())
                              startGuarded(page->touch()->toggleEpisodePicker());
                      co_return;
                  },
                  [](TourContext &ctx) -> QString {
                      if (const QString missing = layoutMissing(ctx); !missing.isEmpty())
                          return missing;
                      TouchEpisodePicker *picker = touchPage(ctx)->touchChrome()->episodePicker();
                      // The panel slides in from the right, and visible does not yet mean open. In
                      // a picker 1280 wide with a panel of 360, the panel has arrived once its x
                      // is 920 or less; at 1000 it is still on its way.
                      if (!picker->isVisible() || picker->panel()->x() > picker->width() - picker->panel()->width())
                          return u"the episode picker is not open"_qs;
                      // The row is named after the episode's id. The page plays 201-1-2, so
                      // finding 201-1-3 shows that the list holds more than the current episode.
                      if (!picker->findChild<TouchEpisodeRow *>(u"touchEpisode_201-1-3"_qs))
                          return u"the picker lists no episodes"_qs;
                      return {};
                  }});
    steps.append({u"touch-playback-episode-grid"_qs,
                  [](TourContext &ctx) -> QCoro::Task<> {
                      // The picker from the step before is still open and has to follow the
                      // changed setting by itself. The last step sets it back.
                      co_await ctx.state().interactionSettings().setEpisodePickerShowTitle(false);
                  },
                  [](TourContext &ctx) -> QString {
                      PlayNetworkPage *page = touchPage(ctx);
                      if (!page)
                          return u"the touch playback page is not shown"_qs;
                      TouchEpisodePicker *picker = page->touchChrome()->episodePicker();
                      // The tooltip names what a click would do next. "Show title and cover" is
                      // therefore offered once the titles are hidden, and a different text means
                      // they are still there.
                      if (picker->titleToggle()->toolTip() != u"显示标题+封面"_qs)
                          return u"the picker still shows titles"_qs;
                      TouchEpisodeRow *third = picker->findChild<TouchEpisodeRow *>(u"touchEpisode_201-1-3"_qs);
                      // Without titles a row is known by its mark: the third episode, 201-1-3, has
                      // to carry "E3".
                      if (!third || !third->isVisible() || third->badge() != u"E3"_qs)
                          return u"the grid shows no episode marks"_qs;
                      return {};
                  }});
    steps.append({u"touch-playback-skip-intro"_qs, openAtIntro, [](TourContext &ctx) -> QString {
                      PlayNetworkPage *page = touchPage(ctx);
                      if (const QString missing = heldWithBars(page); !missing.isEmpty())
                          return missing;
                      PlaybackVideoLayers *layers = page->videoLayers();
                      if (!layers->skipIntroPrompt()->isVisible())
                          return u"no skip-intro prompt"_qs;
                      // The prompt's own line is asked of the layers, so its wording is not
                      // repeated here, while the two button labels are fixed texts.
                      if (!ctx.showsText(layers->skipIntroText()) || !ctx.showsText(u"跳过"_qs)
                          || !ctx.showsText(u"不跳过"_qs))
                          return u"the skip-intro prompt lacks its texts"_qs;
                      if (!ctx.showsText(u"The Ferry Case"_qs))
                          return u"the app bar does not show the title"_qs;
                      if (!layers->startOverHint()->isVisible() || !ctx.showsText(u"从头开始"_qs))
                          return u"no start-over hint"_qs;
                      return {};
                  }});
    steps.append({u"touch-playback-buffering"_qs,
                  [](TourContext &ctx) -> QCoro::Task<> {
                      // Switched on before the reports below are sent, as the check also expects a
                      // line with the network speed.
                      co_await ctx.state().interactionSettings().setShowBufferSpeed(true);
                      // The player is reached through the service only once it is ready; otherwise
                      // no report is sent and the check names the missing percentage.
                      if (PlayNetworkPage *page = touchPage(ctx); page && page->controller().playerReady()) {
                          // The player's own reports, as a stalled stream sends them.
                          MpvPlayer *player = page->controller().playerService().player();
                          // Buffering is announced first and its progress after it. The progress
                          // is a fraction: 0.37 has to appear as "缓冲中 37%".
                          emit player->bufferingChanged(true);
                          emit player->bufferingPercentageChanged(0.37);
                      }
                  },
                  [](TourContext &ctx) -> QString {
                      PlayNetworkPage *page = touchPage(ctx);
                      if (const QString missing = heldWithBars(page); !missing.isEmpty())
                          return missing;
                      PlaybackVideoLayers *layers = page->videoLayers();
                      // The layer's line and the text on screen are both tested, as the line could
                      // be right while the layer is covered or hidden.
                      if (layers->bufferingPercentLine() != u"缓冲中 37%" || !ctx.showsText(u"缓冲中 37%"_qs))
                          return u"no buffering percentage"_qs;
                      // The speed itself varies, so the start of the line is all that is compared.
                      if (!layers->bufferingSpeedLine().startsWith(u"网速："))
                          return u"no network speed line"_qs;
                      // The player is still held inside the intro, so a buffering report must not
                      // take the prompt away.
                      if (!layers->skipIntroPrompt()->isVisible())
                          return u"the skip-intro prompt went away"_qs;
                      return {};
                  }});
    steps.append({u"touch-playback-done"_qs,
                  [](TourContext &ctx) -> QCoro::Task<> {
                      // Undoes the two settings that earlier steps changed, so that what runs
                      // after them does not start with intro skipping on or titles hidden.
                      co_await ctx.state().playbackSettings().setAutoSkipIntro(false);
                      co_await ctx.state().interactionSettings().setEpisodePickerShowTitle(true);
                      if (PlayNetworkPage *page = touchPage(ctx))
                          page->touch()->closeEpisodePicker();
                      ctx.window().navigator()->popUntilFirst();
                  },
                  [](TourContext &ctx) -> QString {
                      // Here the absence of the page is the good result. QString() gives both
                      // branches of the conditional the same type.
                      return touchPage(ctx) ? u"the touch playback page is still shown"_qs : QString();
                  }});
    return steps;
}

} // namespace tavimo::tour
