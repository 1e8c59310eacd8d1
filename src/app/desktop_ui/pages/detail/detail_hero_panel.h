#pragma once

#include "app/desktop_ui/models/desktop_ui_language.h"
#include "app/desktop_ui/pages/detail/detail_media_sources.h"
#include "server_api/services/media_item.h"
#include "state/server_access.h"
#include "ui/components/cover_picture.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <optional>

class QMenu;

namespace tavimo {

class DetailOverviewText;

// What the hero's controls call; the hero decides nothing about playback or the server.
struct DetailHeroActions
{
    std::function<void()> play;
    std::function<void()> toggleFavorite;
    std::function<void()> togglePlayed;
    std::function<void()> openExternalMpv;
    std::function<void(const QString &)> videoChanged;
    std::function<void(const QString &)> audioChanged;
    std::function<void(const QString &)> subtitleChanged;
};

// The head of the detail page: the blurred backdrop, the poster (an episode's still), title,
// subtitle, date and runtime, the choosers of a movie or episode, the actions and the overview.
class DetailHeroPanel : public QWidget
{
    Q_OBJECT
public:
    static constexpr int narrowBelow = 800;
    static constexpr double backdropSigma = 18.0;

    DetailHeroPanel(MediaItem item, std::optional<ServerAccess> access, DesktopUiLanguage language, bool played,
                    bool favourite, TrackSelectionState selection, bool showChoosers, DetailHeroActions actions,
                    QWidget *parent = nullptr);

    // The poster's box for a panel of the given width.
    static QSize posterSize(const MediaItem &item, int panelWidth);
    // The more menu's entries, as (value, text).
    QList<std::pair<QString, QString>> moreEntries() const;
    QMenu *buildMoreMenu(QWidget *parent) const;
    void chooseMore(const QString &value);
    DetailOverviewText *overview() const { return m_overview; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override { return {1000, heightForWidth(1000)}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool narrow(int width) const { return width < narrowBelow; }
    QRect infoRect(int width) const;

    MediaItem m_item;
    DesktopUiLanguage m_language;
    bool m_played;
    DetailHeroActions m_actions;
    CoverPicture m_backdrop;
    QImage m_blurred;
    qint64 m_blurredFrom = 0;
    QWidget *m_poster;
    QWidget *m_info;
    DetailOverviewText *m_overview;
};

} // namespace tavimo
