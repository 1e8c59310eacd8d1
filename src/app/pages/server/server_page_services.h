#pragma once

#include "core/clock.h"
#include "server_api/services/plex_api.h"

namespace tavimo {

class AppState;
class UrlLauncher;

// What the server page and its sheets are given from outside: the application state, the clock
// of their delays and polls, the browser launcher of the Plex login and where the Plex account
// service answers. Tests hand in a manual clock, a recording launcher and loopback endpoints.
struct ServerPageServices
{
    AppState *appState = nullptr;
    Clock *clock = &Clock::system();
    UrlLauncher *urlLauncher = nullptr;
    PlexEndpoints plexEndpoints;
    // The TV layout (remote-control focus, route menu); the device's TV flag, never set here.
    bool tvMode = false;

    // The application's services: the system clock and the desktop's browser.
    static ServerPageServices forApp(AppState &appState);
};

} // namespace tavimo
