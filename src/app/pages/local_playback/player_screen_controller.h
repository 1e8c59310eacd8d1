#pragma once

#include "app/pages/local_playback/local_danmaku_controller.h"
#include "app/pages/local_playback/local_player_state.h"
#include "app/pages/local_playback/local_playlist.h"
#include "app/pages/local_playback/local_screen_chrome.h"
#include "app/pages/local_playback/local_screen_pickers.h"
#include "app/pages/local_playback/local_track_panels.h"
#include "app/pages/local_playback/local_transport.h"
#include "core/clock.h"
#include "player/player_service.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tavimo {

class AppState;

// The local playback screen put together: the hand-off intake and the opening of playlist
// entries through the stream resolver on the screen's own player, and the parts that hold the
// rest — the player's state and events, the playlist, the chrome, the transport, the track panels
// and the danmaku. The view renders them and forwards the user's input to the part it concerns.
class PlayerScreenController : public QObject
{
    Q_OBJECT
public:
    using Micros = std::chrono::microseconds;
    using Pickers = LocalScreenPickers;
    using SidePanel = LocalScreenChrome::SidePanel;
    using LevelTarget = LocalScreenChrome::LevelTarget;
    using OverlayIcon = LocalScreenChrome::OverlayIcon;
    using FocusTarget = LocalScreenChrome::FocusTarget;
    using OrientationMode = LocalPlaylist::OrientationMode;

    static constexpr QStringView logCategory = LocalPlayerState::logCategory;
    static constexpr QStringView externalPlaybackText = u"已使用外部播放器播放";

    struct Options
    {
        Clock *clock = &Clock::system();
        PlayerOutputs outputs;
        Pickers pickers;
        // The window's borderless full screen; the main window's switch when empty.
        std::function<void(bool)> setBorderlessFullscreen;
        // The manual danmaku search dialog; without it the manual match does nothing.
        std::function<QCoro::Task<std::optional<DandanplaySearchCandidate>>(QStringList apiUrls, QString keyword)>
            danmakuSearchDialog;
    };

    PlayerScreenController(AppState &appState, bool fullScreen, Options options, QObject *parent = nullptr);
    ~PlayerScreenController() override;

    // ---- the parts
    LocalPlayerState &state() { return *m_state; }
    const LocalPlayerState &state() const { return *m_state; }
    LocalPlaylist &playlist() { return *m_playlist; }
    const LocalPlaylist &playlist() const { return *m_playlist; }
    LocalScreenChrome &chrome() { return *m_chrome; }
    const LocalScreenChrome &chrome() const { return *m_chrome; }
    LocalTransport &transport() { return *m_transport; }
    LocalTrackPanels &panels() { return *m_panels; }
    const LocalTrackPanels &panels() const { return *m_panels; }
    LocalDanmakuController &danmaku() { return *m_danmaku; }
    const LocalDanmakuController &danmaku() const { return *m_danmaku; }

    // ---- life cycle
    // Copies the settings, takes a parked hand-off and starts its opening (not awaited).
    void setUp();
    // Another page covers the screen: the player goes, nothing else changes.
    void didPushNext();
    void appLifecycleChanged(Qt::ApplicationState state);
    // Leaving the screen: leaves borderless full screen, stops every timer and subscription and
    // releases the player without waiting. Idempotent.
    void dispose();

    // ---- opening
    // Opens playlist entry `index`. Overlapping openings: only the newest applies its results;
    // the player's start and release never run for two openings at once.
    QCoro::Task<> playFile(LocalPlaylistEntry entry, int index, std::optional<Micros> startPosition = std::nullopt,
                           std::optional<bool> autoPlay = std::nullopt);
    // Switches hardware decoding and opens the current file again with it.
    QCoro::Task<> toggleHardwareDecode();
    // The parameters handed to the phone app bar's plugin slot.
    QVariantMap appBarSlotParams() const;
    // The opening that has applied its results last; for tests of overtaken openings.
    quint64 openGeneration() const { return m_openGeneration; }

signals:
    // Any field the view reads may have changed.
    void changed();
    void snackBar(const QString &text, std::chrono::milliseconds duration);
    // One call of playFile has ended, whatever its outcome.
    void openFinished();
    // The player is about to be released: a view lets go of its picture first.
    void playerReleasing();
    // The player's start and release are free for the next opening.
    void serviceIdle();

private:
    struct ServiceSection;
    friend struct ServiceSection;

    void releaseService();
    bool current(quint64 generation) const { return !m_state->disposed() && generation == m_openGeneration; }
    // After a wait of an opening: false while it still counts, else true once the player it
    // started is released.
    static QCoro::Task<bool> releaseIfOvertaken(QPointer<PlayerScreenController> self, quint64 generation,
                                                std::shared_ptr<PlayerService> service);
    // The same after a step that may outlast the screen: once it is gone or disposed, the player
    // is released without a word to the view.
    static QCoro::Task<bool> releaseIfGoneOrOvertaken(QPointer<PlayerScreenController> self, quint64 generation,
                                                      std::shared_ptr<PlayerService> service);

    AppState &m_appState;
    LocalPlayerState *m_state;
    LocalPlaylist *m_playlist;
    LocalScreenChrome *m_chrome;
    LocalTransport *m_transport;
    LocalTrackPanels *m_panels;
    LocalDanmakuController *m_danmaku;

    bool m_setUp = false;
    quint64 m_openGeneration = 0;
    bool m_serviceBusy = false;
};

} // namespace tavimo
