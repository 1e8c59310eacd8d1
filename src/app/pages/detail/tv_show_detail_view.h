#pragma once

#include "app/pages/detail/tv_detail_view.h"

#include <QPointer>

namespace tavimo {

class ShowDetailController;

// The remote-control layout of a loaded show page: backdrop, poster beside the title, rating,
// date and large buttons, then the season and episode rails of a series, the cast rail and the
// media information of a movie. The arrow keys move the focus; it starts on the first button.
class TvShowDetailView : public tv_detail_view::Scaffold
{
    Q_OBJECT
public:
    // `focusName`: the element that held the focus before a rebuild; it takes it again and no
    // button asks for autofocus.
    TvShowDetailView(ShowDetailController *controller, const QString &focusName, QWidget *parent = nullptr);

private:
    QWidget *buildHeader();
    QWidget *buildSeasonRail();
    QWidget *buildEpisodeRail();
    QWidget *buildCastRail();
    void act(tv_detail::Action action);

    QPointer<ShowDetailController> m_controller;
    tv_detail::ShowLayout m_layout;
    tv_detail_view::Look m_look;
    bool m_autofocus;
};

} // namespace tavimo
