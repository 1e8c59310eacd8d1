#include "app/pages/detail/tv_show_detail_view.h"

#include "app/pages/detail/detail_widgets.h"
#include "app/pages/detail/show_detail_controller.h"
#include "app/pages/detail/tv_picker_actions.h"
#include "app/tv/tv_focusable.h"
#include "core/guarded_task.h"
#include "server_adapters/server_adapter.h"
#include "state/app_state.h"
#include "ui/theme_scope.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tavimo {

namespace layout = tv_detail;
namespace view = tv_detail_view;
using tv_detail::scaled;

namespace {

QString backdropOf(ShowDetailController *controller)
{
    return tv_detail::showPictures(*controller->state().item, controller->access()).backdrop;
}

HeaderToneFilter toneFilterOf(const QWidget *context)
{
    const AppTheme &theme = ThemeScope::of(context);
    return HeaderToneFilter::forTemplate(theme.style ? theme.style->templ : UiTemplate::MinimalCovers, theme.isDark(),
                                         theme.scheme);
}

} // namespace

TvShowDetailView::TvShowDetailView(ShowDetailController *controller, const QString &focusName, QWidget *parent)
    : view::Scaffold(backdropOf(controller), toneFilterOf(parent), parent), m_controller(controller),
      m_layout(layout::showLayout(controller->state(), controller->appState().settings().playerCore,
                                  controller->access().has_value())),
      m_look(view::lookOf(parent ? parent : this)), m_autofocus(focusName.isEmpty())
{
    const double s = m_look.s;
    const int sectionGap = scaled(18, s, 14, 26);
    QVBoxLayout *col = column();
    col->addWidget(buildHeader());
    col->addSpacing(scaled(22, s, 16, 30));
    if (m_layout.series) {
        col->addWidget(buildSeasonRail());
        col->addSpacing(sectionGap);
        col->addWidget(buildEpisodeRail());
        col->addSpacing(sectionGap);
    }
    col->addWidget(buildCastRail());
    if (!m_layout.series) {
        col->addSpacing(sectionGap);
        const ShowDetailState &st = controller->state();
        col->addWidget(view::mediaInfoSection(
            layout::mediaInfo(st.playbackInfo, st.selectedMediaSourceId, *st.item, false), m_look, false));
    }
    col->addStretch(1);
    view::restoreFocus(this, focusName);
}

QWidget *TvShowDetailView::buildHeader()
{
    const double s = m_look.s;
    const MediaItem &item = *m_controller->state().item;
    auto *texts = new QWidget;
    auto *col = new QVBoxLayout(texts);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    QLabel *title = view::text(m_layout.title, 22, 900);
    title->setObjectName(u"tvTitle"_qs);
    title->setWordWrap(true);
    col->addWidget(title);
    col->addSpacing(scaled(10, s, 8, 14));
    col->addWidget(view::ratingLine(m_layout.rating, m_look));
    if (!m_layout.dateLine.isEmpty()) {
        col->addSpacing(scaled(8, s, 6, 12));
        QLabel *date = view::text(m_layout.dateLine, 12, 700, 0.7);
        date->setObjectName(u"tvDateLine"_qs);
        col->addWidget(date);
    }
    col->addSpacing(scaled(16, s, 12, 22));
    const auto onAction = [self = QPointer(this)](layout::Action action) {
        if (self)
            self->act(action);
    };
    col->addWidget(view::buttonRow(m_layout.pills, true, m_look, m_autofocus, onAction));
    if (!m_layout.menu.isEmpty()) {
        col->addSpacing(scaled(14, s, 10, 18));
        col->addWidget(view::buttonRow(m_layout.menu, false, m_look, false, onAction));
    }
    return view::header(tv_detail::showPictures(item, m_controller->access()).poster, texts, m_look);
}

void TvShowDetailView::act(layout::Action action)
{
    ShowDetailController *c = m_controller;
    if (!c)
        return;
    // The page, not this layout, outlives the rebuilds that may come while a picker is open.
    QWidget *page = parentWidget() ? parentWidget() : this;
    switch (action) {
    case layout::Action::Play:
        startGuarded(c->playMovie(*c->state().item));
        break;
    case layout::Action::PlayedMark:
        startGuarded(c->toggleItemPlayedMark());
        break;
    case layout::Action::Favorite:
        startGuarded(c->toggleLocalFavorite());
        break;
    case layout::Action::Video:
        startGuarded(tv_picker::pickMediaSource(page, c));
        break;
    case layout::Action::Audio:
        startGuarded(tv_picker::pickAudioStream(page, c));
        break;
    case layout::Action::Subtitle:
        startGuarded(tv_picker::pickSubtitleStream(page, c));
        break;
    case layout::Action::Episodes:
    case layout::Action::PlayerCore:
        break;
    }
}

QWidget *TvShowDetailView::buildSeasonRail()
{
    const ShowDetailState &st = m_controller->state();
    auto *section = new QWidget;
    section->setObjectName(u"tvSeasonRail"_qs);
    if (!m_layout.seasonRail) {
        section->setFixedSize(0, 0);
        return section;
    }
    const double s = m_look.s;
    const std::optional<ServerAccess> access = m_controller->access();
    auto *col = new QVBoxLayout(section);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(detail_view::sectionTitle(u"季度选择"_qs));
    col->addSpacing(scaled(10, s, 8, 14));
    const int width = scaled(260, s, 180, 340);
    QList<QWidget *> cards;
    for (int i = 0; i < st.seasons.size(); ++i) {
        const MediaItem &season = st.seasons[i];
        const bool selected = st.selectedSeasonId && *st.selectedSeasonId == season.id;
        const QString url = access ? access->adapter->imageUrl(access->session, season.id, 900, u"Primary"_qs) : QString();
        TvFocusable *card = view::railCard(
            url, 16.0 / 9.0, layout::seasonCardLabel(season, i), width, false,
            selected ? m_look.primaryAt(0.16, 0.12) : QColor(0, 0, 0, qRound(0.24 * 255)), m_look.primaryAt(0.20, 0.16),
            m_look, [controller = m_controller, id = season.id] {
                if (controller)
                    startGuarded(controller->chooseSeason(id));
            });
        card->setObjectName(u"tvSeason_"_qs + season.id);
        card->setProperty("selected", selected);
        cards << card;
    }
    const int height = std::clamp(int(width / (16.0 / 9.0)) + scaled(54, s, 40, 70), 150, 300);
    col->addWidget(view::rail(cards, scaled(14, s, 10, 18), height));
    return section;
}

QWidget *TvShowDetailView::buildEpisodeRail()
{
    auto *section = new QWidget;
    section->setObjectName(u"tvEpisodeRail"_qs);
    const std::optional<MediaItem> season = m_controller->selectedSeason();
    if (!m_layout.episodeRail || !season) {
        section->setFixedSize(0, 0);
        return section;
    }
    const double s = m_look.s;
    auto *col = new QVBoxLayout(section);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(detail_view::sectionTitle(u"集数选择"_qs));
    col->addSpacing(scaled(10, s, 8, 14));
    const int width = scaled(260, s, 180, 340);
    auto *box = new QWidget;
    box->setObjectName(u"tvEpisodeBox"_qs);
    box->setFixedHeight(std::clamp(int(width / (16.0 / 9.0)) + scaled(54, s, 40, 74), 160, 320));
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    QLabel *none = view::text(u"暂无剧集"_qs, 12, 600, 0.7);
    none->setObjectName(u"tvNoEpisodes"_qs);
    none->setAlignment(Qt::AlignCenter);
    boxLayout->addWidget(none);
    col->addWidget(box);

    // Asked again on every build; a cached season answers at once. Until a list arrives, and
    // when the fetch fails, the rail counts as empty.
    const auto fill = [](QPointer<TvShowDetailView> self, QPointer<QWidget> box, MediaItem season) -> QCoro::Task<> {
        QList<MediaItem> episodes;
        try {
            QCoro::Task<QList<MediaItem>> loading = self->m_controller->episodesForSeason(season);
            episodes = co_await std::move(loading);
        } catch (...) {
        }
        if (!self || !box || !self->m_controller || episodes.isEmpty())
            co_return;
        const std::optional<ServerAccess> access = self->m_controller->access();
        const double s = self->m_look.s;
        const int width = scaled(260, s, 180, 340);
        QList<QWidget *> cards;
        for (int i = 0; i < episodes.size(); ++i) {
            const MediaItem &episode = episodes[i];
            const QString url = access ? access->adapter->imageUrl(access->session, episode.hasImage ? episode.id : season.id,
                                                                   900, u"Primary"_qs)
                                       : QString();
            TvFocusable *card = view::railCard(url, 16.0 / 9.0, layout::episodeCardLabel(episode, i), width, false,
                                               QColor(0, 0, 0, qRound(0.24 * 255)), self->m_look.primaryAt(0.20, 0.16),
                                               self->m_look, [controller = self->m_controller, episode] {
                                                   if (controller)
                                                       startGuarded(controller->openEpisode(episode));
                                               });
            card->setObjectName(u"tvEpisode_"_qs + episode.id);
            cards << card;
        }
        auto *boxLayout = static_cast<QVBoxLayout *>(box->layout());
        while (QLayoutItem *item = boxLayout->takeAt(0)) {
            if (item->widget())
                item->widget()->deleteLater();
            delete item;
        }
        boxLayout->addWidget(view::rail(cards, scaled(14, s, 10, 18), box->height()));
    };
    startGuarded(fill(this, box, *season));
    return section;
}

QWidget *TvShowDetailView::buildCastRail()
{
    auto *section = new QWidget;
    section->setObjectName(u"tvCastRail"_qs);
    const std::optional<ServerAccess> access = m_controller->access();
    if (!m_layout.castRail || !access) {
        section->setFixedSize(0, 0);
        return section;
    }
    const double s = m_look.s;
    auto *col = new QVBoxLayout(section);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(detail_view::sectionTitle(u"演职人员"_qs));
    col->addSpacing(scaled(10, s, 8, 14));
    const int width = scaled(170, s, 132, 220);
    QList<QWidget *> cards;
    for (const MediaPerson &person : layout::castPeople(*m_controller->state().item)) {
        const QString id = person.id.trimmed();
        TvFocusable *card = view::railCard(
            access->adapter->personImageUrl(access->session, 520, id), 2.0 / 3.0, person.name, width, true,
            QColor(0, 0, 0, qRound(0.22 * 255)), m_look.primaryAt(0.20, 0.16), m_look,
            [controller = m_controller, person, id] {
                if (!controller || id.isEmpty())
                    return;
                MediaPerson opened = person;
                opened.id = id;
                startGuarded(controller->openPerson(opened));
            });
        card->setObjectName(u"tvPerson_"_qs + id);
        cards << card;
    }
    col->addWidget(view::rail(cards, scaled(14, s, 10, 18), std::clamp(int(width * 1.72), 240, 420)));
    return section;
}

} // namespace tavimo
