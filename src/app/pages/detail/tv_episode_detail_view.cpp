#include "app/pages/detail/tv_episode_detail_view.h"

#include "app/pages/detail/detail_formatters.h"
#include "app/pages/detail/detail_widgets.h"
#include "app/pages/detail/episode_detail_controller.h"
#include "app/pages/detail/tv_picker_actions.h"
#include "core/guarded_task.h"
#include "server_api/services/ticks.h"
#include "state/app_state.h"
#include "ui/components/flow_layout.h"
#include "ui/components/text_lines.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tavimo {

namespace layout = tv_detail;
namespace view = tv_detail_view;
using tv_detail::scaled;

TvEpisodeDetailView::TvEpisodeDetailView(EpisodeDetailController *controller, Hooks hooks, const QString &focusName,
                                         QWidget *parent)
    : view::Scaffold(layout::episodePictures(controller->state(), controller->access()).backdrop, std::nullopt, parent),
      m_controller(controller), m_hooks(std::move(hooks)),
      m_layout(layout::episodeLayout(controller->state(), controller->currentMediaSource(),
                                     controller->appState().settings().playerCore, controller->access().has_value())),
      m_look(view::lookOf(parent ? parent : this)), m_autofocus(focusName.isEmpty())
{
    const EpisodeDetailState &st = controller->state();
    const double s = m_look.s;
    const int sectionGap = scaled(18, s, 14, 26);
    QVBoxLayout *col = column();
    col->addWidget(buildHeader());
    col->addSpacing(scaled(22, s, 16, 30));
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
        auto *chapters = new QWidget;
        chapters->setObjectName(u"tvChapters"_qs);
        auto *cl = new QVBoxLayout(chapters);
        cl->setContentsMargins(0, 0, 0, 0);
        cl->setSpacing(8);
        cl->addWidget(detail_view::sectionTitle(u"章节"_qs));
        auto *chips = new QWidget;
        auto *flow = new FlowLayout(8, 8, chips);
        for (const ChapterInfo &chapter : st.chapters)
            flow->addWidget(detail_view::pill(chapter.name + u' '
                                              + detail_format::fmt(ticksToDuration(chapter.startPositionTicks))));
        cl->addWidget(chips);
        col->addWidget(chapters);
    }
    if (m_layout.mediaSourceInfo) {
        col->addSpacing(sectionGap);
        col->addWidget(view::mediaInfoSection(
            layout::mediaInfo(st.playbackInfo, st.selectedMediaSourceId, st.shown(), true), m_look, true));
    }
    col->addStretch(1);
    view::restoreFocus(this, focusName);
}

QWidget *TvEpisodeDetailView::buildHeader()
{
    const double s = m_look.s;
    const EpisodeDetailState &st = m_controller->state();
    const int gap = scaled(10, s, 8, 14);
    auto *texts = new QWidget;
    auto *col = new QVBoxLayout(texts);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    QLabel *title = view::text(m_layout.title, 22, 900);
    title->setObjectName(u"tvTitle"_qs);
    title->setWordWrap(true);
    col->addWidget(title);
    col->addSpacing(gap);
    QLabel *line = view::text(m_layout.episodeLine, 16, 800, 0.96);
    line->setObjectName(u"tvEpisodeLine"_qs);
    line->setWordWrap(true);
    col->addWidget(line);
    col->addSpacing(gap);
    col->addWidget(view::ratingLine(m_layout.markLine, m_look));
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
    col->addWidget(detail_view::pluginSlot(m_controller->appState(), u"detail.hero.actions"_qs,
                                           m_controller->pluginParams(st.shown()), Qt::Horizontal));
    if (!m_layout.menu.isEmpty()) {
        col->addSpacing(scaled(14, s, 10, 18));
        col->addWidget(view::buttonRow(m_layout.menu, false, m_look, false, onAction));
    }
    if (!m_layout.overview.isEmpty()) {
        col->addSpacing(scaled(14, s, 10, 18));
        QLabel *overview = view::text(m_layout.overview, 11, 400, 0.88);
        overview->setObjectName(u"tvOverview"_qs);
        // Three lines at most, cut with an ellipsis, at a width the column keeps beside the poster.
        overview->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        overview->setText(elidedLines(m_layout.overview.simplified(), overview->font(), 600, 3).join(u'\n'));
        overview->setToolTip(m_layout.overview);
        col->addWidget(overview);
    }
    return view::header(layout::episodePictures(st, m_controller->access()).poster, texts, m_look);
}

void TvEpisodeDetailView::act(layout::Action action)
{
    EpisodeDetailController *c = m_controller;
    if (!c)
        return;
    // The page, not this layout, outlives the rebuilds that may come while a picker is open.
    QWidget *page = parentWidget() ? parentWidget() : this;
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
    case layout::Action::Video:
        startGuarded(tv_picker::pickMediaSource(page, c));
        break;
    case layout::Action::Audio:
        startGuarded(tv_picker::pickAudioStream(page, c));
        break;
    case layout::Action::Subtitle:
        startGuarded(tv_picker::pickSubtitleStream(page, c));
        break;
    case layout::Action::PlayerCore:
        break;
    }
}

} // namespace tavimo
