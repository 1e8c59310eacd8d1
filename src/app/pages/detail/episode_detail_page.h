#pragma once

#include "app/pages/detail/episode_detail_controller.h"

#include "ui/navigator.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

class QScrollArea;

namespace tavimo {

class Navigator;
namespace tv_detail_view {
class FocusMemory;
}

// The window layout of the episode page: backdrop and shade, the hero panel with the current
// version, audio and subtitle, the options card, cast, chapters and media information.
class EpisodeDetailPage : public QWidget
{
    Q_OBJECT
public:
    static constexpr int wideHeroWidth = 1000;

    EpisodeDetailPage(EpisodeDetailArgs args, AppState &appState, Navigator *navigator,
                      DetailPageServices services = {}, QWidget *parent = nullptr);

    EpisodeDetailController &controller() { return *m_controller; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    QWidget *buildLoaded();
    QWidget *buildHero(bool wide);
    QWidget *buildOptionsCard();
    QWidget *buildMediaInfo();
    QWidget *buildCast();
    QWidget *buildOtherEpisodes();
    QWidget *otherEpisodeCard(const MediaItem &episode, int position, const MediaItem &season);
    QCoro::Task<> pickEpisode();
    QCoro::Task<> pickSeason();
    QCoro::Task<> pickVersion();
    QCoro::Task<> pickAudio();
    QCoro::Task<> pickSubtitle();
    bool heroWide() const;

    QPointer<Navigator> m_navigator;
    EpisodeDetailController *m_controller;
    tv_detail_view::FocusMemory *m_focusMemory = nullptr;
    QWidget *m_body = nullptr;
    // Carried from body to body so that the plugins in it live as long as the page.
    QPointer<QWidget> m_bottomSlot;
    QScrollArea *m_scroll = nullptr;
    bool m_wide = false;
    // What each action button showed at the last build, so a changed one switches its content.
    QHash<QString, QString> m_actionKeys;
};

} // namespace tavimo
