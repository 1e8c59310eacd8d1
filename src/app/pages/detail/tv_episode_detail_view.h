#pragma once

#include "app/pages/detail/tv_detail_view.h"

#include <QPointer>

#include <functional>

namespace tavimo {

class EpisodeDetailController;

// The remote-control layout of a loaded episode page: backdrop, the series' poster beside the
// titles, the episode mark, large buttons and the plugin actions, then the other episodes, the
// cast, the chapters and the media source information.
class TvEpisodeDetailView : public tv_detail_view::Scaffold
{
    Q_OBJECT
public:
    // The sections and the episode picker that the page shares with its window layout.
    struct Hooks
    {
        std::function<QWidget *()> otherEpisodes;
        std::function<QWidget *()> cast;
        std::function<void()> pickEpisode;
    };

    TvEpisodeDetailView(EpisodeDetailController *controller, Hooks hooks, const QString &focusName,
                        QWidget *parent = nullptr);

private:
    QWidget *buildHeader();
    void act(tv_detail::Action action);

    QPointer<EpisodeDetailController> m_controller;
    Hooks m_hooks;
    tv_detail::EpisodeLayout m_layout;
    tv_detail_view::Look m_look;
    bool m_autofocus;
};

} // namespace tavimo
