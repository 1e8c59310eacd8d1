#pragma once

#include "app/pages/detail/season_episodes_controller.h"

#include <QWidget>

namespace tavimo {

class AppBar;

// The episodes of one season as cards; a tap opens the episode's page.
class SeasonEpisodesPage : public QWidget
{
    Q_OBJECT
public:
    SeasonEpisodesPage(SeasonEpisodesArgs args, AppState &appState, DetailPageServices services = {},
                       QWidget *parent = nullptr);

    SeasonEpisodesController &controller() { return *m_controller; }

private:
    void rebuild();
    QWidget *buildEpisodeList();
    QWidget *episodeCard(const MediaItem &episode, int position);

    SeasonEpisodesController *m_controller;
    AppBar *m_appBar;
    QWidget *m_body = nullptr;
};

} // namespace tavimo
