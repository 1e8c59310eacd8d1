/*
 * Builds three tour steps for the layers over the TV picture: the skip-intro prompt with the
 * start-over hint, the buffering lines and the speed toast. The first step opens the page at a
 * fixed position and the next two work on that same page, so the order matters; the third also
 * ends the buffering that the second one reported. All three checks go through readyAndStill,
 * which pauses playback and hides the controls, so a check changes the page as well as reading it.
 */
#include "tour_context.h"
#include "tour_step.h"

#include "app/pages/network_playback/desktop_chrome_controller.h"
#include "app/pages/network_playback/play_network_page.h"
#include "app/pages/network_playback/playback_chrome_button.h"
#include "app/pages/network_playback/playback_video_layers.h"
#include "app/tavimo_app.h"
#include "core/guarded_task.h"
#include "player/mpv_player.h"
#include "state/app_state.h"
#include "ui/navigator.h"

#include <QDialog>

namespace tavimo::tour {

namespace {

QCoro::Task<> playEpisode(QCoro::Task<QVariant> playing)
{
    co_await std::move(playing);
}

// Gives null when no visible page has the TV layout; readyAndStill accepts that null and turns it
// into a message.
PlayNetworkPage *tvPage(TourContext &ctx)
{
    // The TV page's picture covers all of it, so it is found among the shown pages by its flag.
    for (PlayNetworkPage *page : ctx.window().findChildren<PlayNetworkPage *>())
        if (page->isVisible() && page->layout() == PlayNetworkPage::Layout::Tv)
            return page;
    return nullptr;
}

// The TV page of a demo episode that no earlier step played (an earlier stop would be the resume
// position), its intro running from 1 s to 6 s, opened at 3 s.
QCoro::Task<> openAtIntro(TourContext &ctx)
{
    // Dialogs still open from earlier steps would lie over the page.
    for (QDialog *dialog : ctx.window().window()->findChildren<QDialog *>())
        if (dialog->isVisible())
            dialog->reject();
    // Awaited before the page is opened, so playback starts with the setting already on.
    co_await ctx.state().playbackSettings().setAutoSkipIntro(true);
    Navigator *navigator = ctx.window().navigator();
    navigator->popUntilFirst();
    PlayNetworkPageArgs args;
    args.title = u"Episode 3"_qs;
    args.itemId = u"201-1-3"_qs;
    args.seriesId = u"201"_qs;
    args.isTv = true;
    // Inside the intro with 3 s of it left (6 - 3), which gives the check time to pause playback
    // before the intro has run out.
    args.startPosition = std::chrono::seconds(3);
    startGuarded(playEpisode(PlayNetworkPage::open(*navigator, ctx.state(), args)));
}

// Playback held still with the bars away, so the picture shows the layers alone.
QString readyAndStill(TourContext &ctx, PlayNetworkPage *page)
{
    // A null page is allowed here, so callers may pass the result of tvPage untested and use the
    // pointer once the answer is empty.
    if (!page)
        return u"the TV playback page is not shown"_qs;
    PlayNetworkController &c = page->controller();
    if (c.error())
        return u"playback failed: "_qs + *c.error();
    if (!c.playerReady() || c.loading())
        return u"the player is not ready"_qs;
    // This is a plain function and cannot await, so the pause is only started and may take effect
    // after the answer is returned. Testing isPlaying first keeps a repeated check from pausing
    // again what is already paused.
    if (c.playerService().isPlaying())
        startGuarded(c.playerService().pause());
    if (page->chrome().controlsVisible())
        page->chrome().hideControls();
    Q_UNUSED(ctx);
    return {};
}

} // namespace

QList<TourStep> tvLayersTourSteps()
{
    QList<TourStep> steps;
    // The TV layout is never opened in this build; the tour forces its flag to show its layers.
    steps.append({u"tv-layers-skip-intro-and-start-over"_qs, openAtIntro, [](TourContext &ctx) -> QString {
                      PlayNetworkPage *page = tvPage(ctx);
                      if (const QString missing = readyAndStill(ctx, page); !missing.isEmpty())
                          return missing;
                      PlaybackVideoLayers *layers = page->videoLayers();
                      if (!layers->skipIntroPrompt()->isVisible())
                          return u"no skip-intro prompt"_qs;
                      if (!ctx.showsText(layers->skipIntroText()) || !ctx.showsText(u"跳过"_qs)
                          || !ctx.showsText(u"不跳过"_qs))
                          return u"the skip-intro prompt lacks its texts"_qs;
                      if (!layers->startOverHint()->isVisible() || !ctx.showsText(u"从头开始"_qs))
                          return u"no start-over hint"_qs;
                      return {};
                  }});
    steps.append({u"tv-layers-buffering"_qs,
                  [](TourContext &ctx) -> QCoro::Task<> {
                      // Switched on before buffering is reported, because the check also expects
                      // the network speed line. The page is looked up after this await, so no page
                      // pointer is held across the suspension.
                      co_await ctx.state().interactionSettings().setShowBufferSpeed(true);
                      if (PlayNetworkPage *page = tvPage(ctx); page && page->controller().playerReady()) {
                          // The player's own reports, as a stalled stream sends them.
                          MpvPlayer *player = page->controller().playerService().player();
                          // Buffering is announced first, then its share as a fraction: 0.37 must
                          // appear as 37% in the check below.
                          emit player->bufferingChanged(true);
                          emit player->bufferingPercentageChanged(0.37);
                      }
                  },
                  [](TourContext &ctx) -> QString {
                      PlayNetworkPage *page = tvPage(ctx);
                      if (const QString missing = readyAndStill(ctx, page); !missing.isEmpty())
                          return missing;
                      PlaybackVideoLayers *layers = page->videoLayers();
                      // The layer's own string and the text on screen are both tested, so a line
                      // that is set but not shown still fails.
                      if (layers->bufferingPercentLine() != u"缓冲中 37%" || !ctx.showsText(u"缓冲中 37%"_qs))
                          return u"no buffering percentage"_qs;
                      // The figure after the prefix depends on the stream, so it is not compared.
                      if (!layers->bufferingSpeedLine().startsWith(u"网速："))
                          return u"no network speed line"_qs;
                      return {};
                  }});
    steps.append({u"tv-layers-hold-speed-toast"_qs,
                  [](TourContext &ctx) -> QCoro::Task<> {
                      if (PlayNetworkPage *page = tvPage(ctx)) {
                          // Takes back the buffering that the previous step reported by hand;
                          // otherwise its overlay could stay up, and the check refuses that.
                          emit page->controller().playerService().player()->bufferingChanged(false);
                          // The toast's text is set directly: no key is held and no speed is
                          // changed here.
                          page->chrome().setGestureOverlay(GestureIcon::Speed, u"倍速 ×2.00"_qs);
                      }
                      co_return;
                  },
                  [](TourContext &ctx) -> QString {
                      PlayNetworkPage *page = tvPage(ctx);
                      if (const QString missing = readyAndStill(ctx, page); !missing.isEmpty())
                          return missing;
                      if (page->videoLayers()->bufferingOverlay()->isVisible())
                          return u"the buffering overlay is still up"_qs;
                      if (page->chrome().gestureOverlayText() != u"倍速 ×2.00")
                          return u"no speed toast"_qs;
                      return {};
                  }});
    return steps;
}

} // namespace tavimo::tour
