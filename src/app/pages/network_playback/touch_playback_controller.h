#pragma once

#include "prefs/anime4k_preferences.h"
#include "server_api/services/media_item.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>

#include <chrono>
#include <optional>

namespace tavimo {

class DesktopChromeController;
class PlayNetworkController;

// The rules of the network playback page's touch layout: the app bar's actions and texts, the
// overflow menu, the episode picker's open state, the orientation choice (no effect on this
// platform) and what the Anime4K and version sheets do with the user's choice.
class TouchPlaybackController : public QObject
{
    Q_OBJECT
public:
    // The overflow menu's values, in order; the menu offers no switchCore entry.
    enum class PlayerMenuAction { Anime4k, SwitchCore, SwitchVersion };
    enum class OrientationMode { Auto, Landscape, Portrait };

    static constexpr QStringView slotId = u"player.appbar.trailing";
    static constexpr QStringView exoOnlyText = u"Exo 内核仅支持 Android";
    static constexpr QStringView noVersionsText = u"无法获取版本列表";
    static constexpr QStringView anime4kFailedText = u"Anime4K 初始化失败";

    TouchPlaybackController(PlayNetworkController &playback, DesktopChromeController &chrome, QObject *parent = nullptr);

    PlayNetworkController &playback() { return m_playback; }

    // ---- app bar
    QString title() const;
    // "软硬解切换（当前：硬解）" or "…软解）".
    QString decodingTooltip() const;
    OrientationMode orientationMode() const { return m_orientationMode; }
    static QString orientationText(OrientationMode mode);
    QCoro::Task<> cycleOrientationMode();
    QCoro::Task<> reload();
    QCoro::Task<> toggleHardwareDecoding();
    QJsonObject appBarSlotParams() const;
    // "Anime4K：" and the page's preset.
    QString anime4kMenuText() const;
    static QString anime4kDescription(Anime4kPreset preset);
    QCoro::Task<> switchCore();

    // ---- transport bar (each action shows the controls first where the layout says so)
    QCoro::Task<> setRate(double rate);
    QCoro::Task<> seekTo(std::chrono::microseconds target);
    QCoro::Task<> play();
    QCoro::Task<> pause();
    QCoro::Task<> seekBackward();
    QCoro::Task<> seekForward();

    // ---- episode picker
    bool episodePickerOpen() const { return m_episodePickerOpen; }
    // Open, or the item's details still loading, or an item of a series.
    bool canShowEpisodePickerButton() const;
    QCoro::Task<> toggleEpisodePicker();
    void closeEpisodePicker();
    // Closes the picker; another episode replaces the page.
    void playEpisode(const MediaItem &episode);

    // ---- sheets' outcomes
    // The Anime4K sheet closed with that choice (none when dismissed).
    QCoro::Task<> applyAnime4kFromSheet(std::optional<Anime4kPreset> chosen);
    // The versions the sheet lists; none (with the message) when they cannot be had.
    QCoro::Task<std::optional<QJsonArray>> versionSheetSources();
    // The sheet closed with that source id (none when dismissed).
    QCoro::Task<> switchVersionFromSheet(std::optional<QString> id, QJsonArray sources);

signals:
    void changed();

private:
    void repaint() { emit changed(); }

    PlayNetworkController &m_playback;
    DesktopChromeController &m_chrome;
    OrientationMode m_orientationMode = OrientationMode::Auto;
    bool m_episodePickerOpen = false;
};

} // namespace tavimo
