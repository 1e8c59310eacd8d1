#pragma once

#include "app/pages/network_playback/stream_selection.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <optional>

namespace tavimo {

class AppState;
class NetworkPlaybackServer;
class PlayerService;
struct PlayNetworkPageArgs;

// What the parts of the network playback page (tracks, versions, routes, episodes, the next
// episode's preload) reach of the page: the item and its server, the choices the next open asks
// for, the player of the current open, and the page's notices. The page implements it; the parts
// never see the rest of it.
class NetworkPlaybackHost
{
public:
    virtual const PlayNetworkPageArgs &args() const = 0;
    virtual AppState &appState() = 0;
    virtual NetworkPlaybackServer &server() const = 0;
    virtual StreamSelection &selection() = 0;
    virtual const StreamSelection &selection() const = 0;
    // The version the current open plays: the server's answer, else the one chosen.
    virtual QString playingSourceId() const = 0;
    virtual const std::optional<QString> &httpProxy() const = 0;
    virtual PlayerService &playerService() = 0;
    virtual bool playerReady() const = 0;
    // The page has been left: nothing more is to change it.
    virtual bool disposed() const = 0;
    // A short notice over the page.
    virtual void notify(const QString &text) = 0;

protected:
    ~NetworkPlaybackHost() = default;
};

// What a version or route switch needs besides: the position it keeps, and an open of the item
// with other choices that it then seeks back in.
class PlaybackSwitchHost : public NetworkPlaybackHost
{
public:
    using Micros = std::chrono::microseconds;

    virtual Micros lastPosition() const = 0;
    // The open ended in an error (or in another player).
    virtual bool failed() const = 0;
    // The position goes to the local progress at once.
    virtual void keepPosition(Micros position) = 0;
    // The page shows as opening and opens the item again with these choices.
    virtual QCoro::Task<> reopenWith(StreamSelection selection) = 0;
    // The switch's seek back has landed: the resume hint is over.
    virtual void settleAfterSwitchSeek(Micros target) = 0;
    // The page's own fields changed.
    virtual void repaint() = 0;

protected:
    ~PlaybackSwitchHost() = default;
};

} // namespace tavimo
