#pragma once

#include "app/desktop_ui/models/desktop_ui_language.h"
#include "app/desktop_ui/pages/detail/detail_media_sources.h"
#include "app/desktop_ui/pages/detail/external_mpv_handoff.h"
#include "state/server_profile.h"

#include <QCoroTask>
#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace tavimo {

class DesktopDetailViewModel;
class UrlLauncher;

// The detail page's own state over its view model: the track choice, the played mark, the
// season and episode jump and the external mpv hand-off. The view is a thin layer over it; the
// workspace owns the view model.
class DesktopDetailPageController : public QObject
{
    Q_OBJECT
public:
    using OpenItem = std::function<void(const MediaItem &, const std::optional<ServerProfile> &)>;

    DesktopDetailPageController(std::shared_ptr<DesktopDetailViewModel> viewModel, DesktopUiLanguage language,
                                OpenItem onOpenItem, std::function<void()> onPlay, QObject *parent = nullptr);

    DesktopDetailViewModel &viewModel() const { return *m_viewModel; }
    DesktopUiLanguage language() const { return m_language; }
    void setLanguage(DesktopUiLanguage language) { m_language = language; }
    QString t(const QString &english, const QString &chinese) const
    {
        return DesktopUiLanguageX::pick(m_language, english, chinese);
    }

    // First show: a plain load, which does nothing while the workspace's own load runs.
    void start();
    // Another view model for the same page: the choice and the jump start afresh.
    void replaceViewModel(std::shared_ptr<DesktopDetailViewModel> viewModel);

    enum class Layout { progress, content };
    Layout layout() const;
    bool isEpisodeOrMovie() const;
    bool isMovie() const;
    bool showsError() const;

    TrackSelectionState trackSelection() const;
    const TrackChoice &choice() const { return m_choice; }
    void chooseSource(const QString &value);
    void chooseAudio(const QString &value);
    void chooseSubtitle(const QString &value);

    bool displayedPlayed() const;
    bool markingPlayed() const { return m_markingPlayed; }
    QCoro::Task<> toggleItemPlayedMark(bool played, MediaItem item);

    // Season and episode jump fields.
    bool jumpEnabled() const;
    bool jumping() const { return m_jumping; }
    const QString &seasonJumpText() const { return m_seasonJumpText; }
    const QString &episodeJumpText() const { return m_episodeJumpText; }
    void setSeasonJumpText(const QString &text) { m_seasonJumpText = text; }
    void setEpisodeJumpText(const QString &text) { m_episodeJumpText = text; }
    QCoro::Task<> onJumpSubmitted(bool fromSeasonField);
    QCoro::Task<> jumpToSeasonEpisode(std::optional<int> episodeNumber, std::optional<int> seasonNumber);
    // The season a jump goes to: by its number, else by its place in season order; without a
    // number the detail's own season (the first for a series).
    static std::optional<MediaItem> jumpTargetSeason(const QList<MediaItem> &seasons, const MediaItem &detail,
                                                     std::optional<int> seasonNumber);
    // The season the seasons rail marks as current.
    std::optional<QString> currentSeasonId() const;

    bool launchingMpv() const { return m_launchingMpv; }
    QCoro::Task<> launchExternalMpv(MediaItem item, TrackSelectionState selection);
    void setMpvLauncher(external_mpv::Launcher launcher) { m_mpvLauncher = std::move(launcher); }

    void openExternalLink(const QString &url);
    void setUrlLauncher(std::function<bool(const QUrl &)> launcher) { m_urlLauncher = std::move(launcher); }

    void play();
    void openItem(const MediaItem &item);

signals:
    void changed();
    // A snack bar text.
    void message(const QString &text);
    void focusEpisodeField();

private:
    void connectViewModel();
    void resetTransientState();

    std::shared_ptr<DesktopDetailViewModel> m_viewModel;
    DesktopUiLanguage m_language;
    OpenItem m_onOpenItem;
    std::function<void()> m_onPlay;
    TrackChoice m_choice;
    std::optional<bool> m_playedOverride;
    bool m_markingPlayed = false;
    bool m_launchingMpv = false;
    bool m_jumping = false;
    QString m_seasonJumpText;
    QString m_episodeJumpText;
    external_mpv::Launcher m_mpvLauncher;
    std::function<bool(const QUrl &)> m_urlLauncher;
    QMetaObject::Connection m_viewModelConnection;
};

} // namespace tavimo
