#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>

class QWidget;

namespace tavimo::tour {

class TourContext;

// One page of the tour. The runner calls `enter` (what a user does to reach the page), then
// polls `missing` until it returns an empty text or the step times out, waits for the page to
// settle, and saves the window as "<name>.png". A non-empty `missing` says what the page fails
// to show ("no poster of Northern Lights"); it fails the tour.
struct TourStep
{
    QString name;
    std::function<QCoro::Task<>(TourContext &)> enter;
    std::function<QString(TourContext &)> missing;
};

// Opens a menu by a click on its control, as a user does, and pictures it open; the runner
// reads every open menu's labels. The menu closes when the next menu step or any step's
// closeOpenMenu() comes.
TourStep menuStep(const QString &name, std::function<QWidget *(TourContext &)> control);
QCoro::Task<> closeOpenMenu();

// The steps in order; each page issue adds its pages here (tour_steps.cpp).
QList<TourStep> tourSteps();
// The server page's steps, ending with the demo server added and its workspace shown.
QList<TourStep> serverPageTourSteps();
// The workspace of the demo server: its top bar, its sidebar, and an item played from it.
QList<TourStep> workspaceTourSteps();
// The network playback page's chrome: controls shown, then the side panel open.
QList<TourStep> networkPlaybackChromeTourSteps();
// The settings pages, reached through the workspace's gear.
QList<TourStep> settingsTourSteps();
// The local playback screen: empty, playing a file of a folder, and the WebDAV hand-off.
QList<TourStep> localPlaybackTourSteps();
// The library manager, a library's items with a filter applied, and the WebDAV browser.
QList<TourStep> libraryTourSteps();
// The media detail pages: a movie, a series, a season and an episode of the demo server.
QList<TourStep> detailTourSteps();
// A demo episode playing with its danmaku and the danmaku panel open.
QList<TourStep> networkDanmakuTourSteps();
// The local playback screen with each of its side panels open over a playing episode.
QList<TourStep> localPanelsTourSteps();
// The desktop detail page of a demo movie and of a demo series.
QList<TourStep> desktopDetailTourSteps();
// The plugins page with the demo server's plugin installed, and that plugin's page.
QList<TourStep> pluginsTourSteps();
// The network playback page on an episode with its subtitle, audio, episode and version panels.
QList<TourStep> networkPlaybackTracksTourSteps();
// The desktop home in two looks and both brightnesses, its continue-watching and favourites
// grids, and search results found on two servers.
QList<TourStep> desktopHomeTourSteps();
// The person page of one actor of the demo library.
QList<TourStep> personTourSteps();
// The route managers of the active and of one saved server, and the sidebar's server actions menu.
QList<TourStep> serverActionsTourSteps();
// The detail rails of a demo episode and the person page opened from its cast.
QList<TourStep> detailRailsTourSteps();
// A movie's detail page with the demo plugin's hero action and its section below the details.
QList<TourStep> pluginSlotTourSteps();
// The remote-control layouts of a movie, a series and an episode, opened with the TV flag on.
QList<TourStep> detailTvTourSteps();
// The TV bars of a demo episode (their flag forced) with the playback row and three panels.
QList<TourStep> tvBarsTourSteps();
// The touch layout of a demo episode (the platform said not to be a desktop one) with its app
// bar, each of its sheets and the episode picker as a list and as a grid.
QList<TourStep> touchPlaybackTourSteps();
// The TV playback layout's layers over the picture: the skip-intro prompt with the start-over
// hint, the buffering lines and the held select key's speed toast.
QList<TourStep> tvLayersTourSteps();

// The desktop detail's external links with their icons, a series' episode sheet and a movie's
// subtitle sheet.
QList<TourStep> detailSheetsTourSteps();

} // namespace tavimo::tour
