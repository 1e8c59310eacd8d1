#pragma once

#include "app/pages/detail/tv_detail_view.h"

#include <QPointer>

#include <functional>
#include <optional>

class QVBoxLayout;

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
    // The cards of one rail: their picture's aspect, their width, whether a missing picture is a
    // person's, and their background when not selected.
    struct CardShape
    {
        double aspect;
        int width;
        bool person;
        QColor background;
    };
    struct RailCard
    {
        QString name;
        QString pictureUrl;
        QString label;
        // Set for cards that can be the selected one.
        std::optional<bool> selected;
        std::function<void()> onPressed;
    };

    QWidget *buildHeader();
    QWidget *buildSeasonRail();
    QWidget *buildEpisodeRail();
    QWidget *buildCastRail();
    // `column` is null when the section is not shown.
    QWidget *railSection(const QString &name, const QString &title, bool shown, QVBoxLayout **column) const;
    CardShape landscapeCards() const;
    QWidget *rail(const QList<RailCard> &cards, const CardShape &shape, int height) const;
    void act(tv_detail::Action action);

    QPointer<ShowDetailController> m_controller;
    tv_detail::ShowLayout m_layout;
    tv_detail_view::Look m_look;
    bool m_autofocus;
};

} // namespace tavimo
