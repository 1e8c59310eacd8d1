/*
 * Builds the episode page's column for remote control and carries out its button presses. The
 * constructor computes a layout from the controller's current state once, then adds the header and
 * the sections that layout asks for, so a changed state shows up in the texts and buttons only
 * through a newly built view. Presses come back from the hero column to act(), which offers them
 * to the pickers first and otherwise starts a controller task or calls a hook.
 */
#include "app/pages/detail/tv_episode_detail_view.h"

#include "app/pages/detail/detail_formatters.h"
#include "app/pages/detail/detail_widgets.h"
#include "app/pages/detail/episode_detail_controller.h"
#include "app/pages/detail/tv_picker_actions.h"
#include "core/guarded_task.h"
#include "state/app_state.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tavimo {

namespace layout = tv_detail;
namespace tvView = tv_detail_view;
using tv_detail::scaled;

// The controller must not be null here, since its state is read for the base class before the body
// runs. Autofocus is asked for only when no focus name is given; otherwise it would compete with
// restoreFocus().
TvEpisodeDetailView::TvEpisodeDetailView(EpisodeDetailController *controller, Hooks hooks, const QString &focusName,
                                         QWidget *parent)
    : tvView::Scaffold(layout::episodePictures(controller->state(), controller->access()).backdrop, std::nullopt, parent),
      m_controller(controller), m_hooks(std::move(hooks)),
      m_layout(layout::episodeLayout(controller->state(), controller->currentMediaSource(),
                                     controller->appState().settings().playerCore, controller->access().has_value())),
      m_look(tvView::lookOf(parent ? parent : this)), m_autofocus(focusName.isEmpty())
{
    const EpisodeDetailState &st = controller->state();
    const double s = m_look.s;
    const int sectionGap = scaled(18, s, 14, 26);
    QVBoxLayout *col = column();
    col->addWidget(buildHeader());
    col->addSpacing(scaled(22, s, 16, 30));
    // The layout flag and the hook must both be set, because calling an empty std::function
    // throws.
    if (m_layout.otherEpisodes && m_hooks.otherEpisodes) {
        col->addWidget(m_hooks.otherEpisodes());
        col->addSpacing(sectionGap);
    }
    if (m_layout.cast && m_hooks.cast) {
        col->addSpacing(sectionGap);
        col->addWidget(m_hooks.cast());
    }
    if (m_layout.chapters) {
        col->addSpacing(sectionGap);
        QWidget *chapters = detail_view::chapterPills(st.chapters);
        chapters->setObjectName(u"tvChapters"_qs);
        col->addWidget(chapters);
    }
    if (m_layout.mediaSourceInfo) {
        col->addSpacing(sectionGap);
        col->addWidget(tvView::mediaInfoSection(
            layout::mediaInfo(st.playbackInfo, st.selectedMediaSourceId, st.shown(), true), m_look, true));
    }
    col->addStretch(1);
    // This comes last because the named descendant must already exist in the column.
    tvView::restoreFocus(this, focusName);
}

QWidget *TvEpisodeDetailView::buildHeader()
{
    const EpisodeDetailState &st = m_controller->state();
    tvView::HeroTexts hero;
    hero.title = m_layout.title;
    hero.episodeLine = m_layout.episodeLine;
    hero.rating = m_layout.markLine;
    hero.dateLine = m_layout.dateLine;
    hero.pills = m_layout.pills;
    // The lambda holds a reference into the controller's state, so it may run only while the
    // controller is alive.
    hero.underPills = [this, &st] {
        return detail_view::pluginSlot(m_controller->appState(), u"detail.hero.actions"_qs,
                                       m_controller->pluginParams(st.shown()), Qt::Horizontal);
    };
    hero.menu = m_layout.menu;
    hero.overview = m_layout.overview;
    // The QPointer turns a press that arrives after the view is destroyed into a no-op.
    QWidget *texts = tvView::heroColumn(hero, m_look, m_autofocus, [self = QPointer(this)](layout::Action action) {
        if (self)
            self->act(action);
    });
    return tvView::header(layout::episodePictures(st, m_controller->access()).poster, texts, m_look);
}

void TvEpisodeDetailView::act(layout::Action action)
{
    EpisodeDetailController *c = m_controller;
    // A picker that takes the action ends it here, so the switch sees only what startPickerFor()
    // declined.
    if (!c || tv_picker::startPickerFor(action, this, c))
        return;
    switch (action) {
    case layout::Action::Play:
        startGuarded(c->playCurrentEpisode(m_layout.playStart));
        break;
    case layout::Action::PlayedMark:
        startGuarded(c->toggleEpisodePlayedMark());
        break;
    case layout::Action::Favorite:
        startGuarded(c->toggleLocalFavorite());
        break;
    case layout::Action::Episodes:
        if (m_hooks.pickEpisode)
            m_hooks.pickEpisode();
        break;
    default:
        break;
    }
}

} // namespace tavimo
