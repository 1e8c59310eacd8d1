/*
 * Plays an episode with a chosen subtitle track, then goes through the subtitle, audio, episode
 * and version panels on that same page. Only the first step opens the page; the other four fail if
 * it is gone. Their callbacks come from two factories: openPanel builds the action for one panel
 * and panelShows the check for its name and texts. Every check starts with pageMissing, so an
 * absent page, an error, loading or a notice is reported before the contents.
 */
#include "tour_context.h"
#include "tour_step.h"

#include "app/pages/network_playback/desktop_chrome_controller.h"
#include "app/pages/network_playback/desktop_playback_chrome.h"
#include "app/pages/network_playback/episode_picker_controller.h"
#include "app/pages/network_playback/network_tracks_controller.h"
#include "app/pages/network_playback/play_network_page.h"
#include "app/tavimo_app.h"
#include "core/guarded_task.h"
#include "ui/components/snack_bar.h"
#include "ui/navigator.h"

#include <QLabel>
#include <QAbstractButton>

namespace tavimo::tour {

namespace {

QCoro::Task<> playEpisode(QCoro::Task<QVariant> playing)
{
    co_await std::move(playing);
}

// Tests the error before readiness, so a playback that failed is not reported as merely unready.
// An empty result means that the playback page is visible, and the callers rely on that.
QString pageMissing(TourContext &ctx)
{
    auto *page = ctx.visible<PlayNetworkPage>();
    if (!page)
        return u"the playback page is not shown"_qs;
    PlayNetworkController &c = page->controller();
    if (c.error())
        return u"playback failed: "_qs + *c.error();
    if (!c.playerReady() || c.loading())
        return u"the player is not ready"_qs;
    for (QWidget *snack : page->window()->findChildren<QWidget *>(QString::fromLatin1(SnackBar::objectName)))
        if (snack->isVisible())
            return u"a snack bar still covers the controls"_qs;
    return {};
}

// Opens one side panel by its chip (the episode list by its button) with the controls held.
std::function<QCoro::Task<>(TourContext &)> openPanel(DesktopSidePanel panel)
{
    // The panel is captured in the closure, not copied into the coroutine's frame. It is read
    // before any suspension here; a co_await placed ahead of that use would need the closure to
    // outlive the wait.
    return [panel](TourContext &ctx) -> QCoro::Task<> {
        if (auto *page = ctx.visible<PlayNetworkPage>()) {
            page->chrome().setBarHover(true, false);
            // Toggles only when another panel or none is current, so repeating the action does not
            // toggle a panel that is already chosen. The call goes to the chrome controller and
            // clicks no button.
            if (page->chrome().sidePanel() != panel)
                page->chrome().toggleDesktopPanel(panel);
        }
        co_return;
    };
}

// The panel is open and shows every text of the list.
std::function<QString(TourContext &)> panelShows(const char *name, QStringList texts)
{
    // The name is captured as a bare pointer and must outlive the step, which string literals do;
    // the texts are copied.
    return [name, texts](TourContext &ctx) -> QString {
        if (const QString missing = pageMissing(ctx); !missing.isEmpty())
            return missing;
        auto *page = ctx.visible<PlayNetworkPage>();
        QWidget *body = page->chromeView()->findChild<QWidget *>(QString::fromLatin1(name));
        if (!page->chromeView()->sidePanel()->isVisible() || !body || !body->isVisible())
            return u"the panel %1 is not open"_qs.arg(QLatin1StringView(name));
        // The panel's body scrolls: rows below its fold count once they are shown in the body.
        const auto inBody = [body](const QString &text) {
            // isVisibleTo ignores whether the row is scrolled into view but still leaves out rows
            // hidden within the body. The match is by substring, so a label may hold more than the
            // text looked for.
            for (QLabel *label : body->findChildren<QLabel *>())
                if (label->isVisibleTo(body) && label->text().contains(text))
                    return true;
            return false;
        };
        for (const QString &text : texts)
            if (!ctx.showsText(text) && !inBody(text))
                return u"the panel does not show %1"_qs.arg(text);
        return {};
    };
}

} // namespace

QList<TourStep> networkPlaybackTracksTourSteps()
{
    QList<TourStep> steps;
    // An episode of the demo series with its external English subtitle chosen.
    steps.append({u"network-playback-episode"_qs,
                  [](TourContext &ctx) -> QCoro::Task<> {
                      Navigator *navigator = ctx.window().navigator();
                      navigator->popUntilFirst();
                      PlayNetworkPageArgs args;
                      args.title = u"Fog Signals"_qs;
                      args.itemId = u"201-1-2"_qs;
                      args.seriesId = u"201"_qs;
                      // Selects the subtitle by stream index; the check below waits until the
                      // tracks controller says that this first choice was applied.
                      args.subtitleStreamIndex = 4;
                      startGuarded(playEpisode(PlayNetworkPage::open(*navigator, ctx.state(), args)));
                      co_return;
                  },
                  [](TourContext &ctx) -> QString {
                      if (const QString missing = pageMissing(ctx); !missing.isEmpty())
                          return missing;
                      if (!ctx.visible<PlayNetworkPage>()->controller().tracks().initialSubtitleApplied())
                          return u"the subtitles are not chosen yet"_qs;
                      return {};
                  }});
    steps.append({u"network-playback-subtitle-panel"_qs, openPanel(DesktopSidePanel::Subtitle),
                  panelShows("subtitlePanel", {u"字幕轨道"_qs, u"关闭"_qs, u"English (SRT)"_qs, u"简体中文"_qs,
                                               u"字幕同步"_qs, u"字幕大小"_qs, u"字幕位置"_qs})});
    steps.append({u"network-playback-audio-panel"_qs, openPanel(DesktopSidePanel::Audio),
                  panelShows("audioPanel", {u"国语"_qs, u"English"_qs})});
    // The two spaces between number and title are part of the text compared, so labels with a
    // single space would not match.
    steps.append({u"network-playback-episode-panel"_qs, openPanel(DesktopSidePanel::Episode),
                  panelShows("episodePanel", {u"S01E01  The Missing Anchor"_qs, u"S01E02  Fog Signals"_qs,
                                              u"S01E03  Low Water"_qs})});
    steps.append({u"network-playback-version-panel"_qs, openPanel(DesktopSidePanel::Version),
                  panelShows("versionPanel", {u"1080p"_qs, u"720p"_qs})});
    return steps;
}

} // namespace tavimo::tour
