#include "app/desktop_ui/pages/detail/desktop_detail_page.h"

#include "app/desktop_ui/pages/detail/detail_error_banner.h"
#include "app/desktop_ui/pages/detail/detail_hero_panel.h"
#include "app/desktop_ui/pages/detail/detail_media_info_section.h"
#include "app/desktop_ui/pages/detail/detail_overview_text.h"
#include "app/desktop_ui/pages/detail/episode_detail_colors.h"
#include "app/desktop_ui/view_models/desktop_detail_view_model.h"
#include "core/guarded_task.h"
#include "ui/components/snack_bar.h"
#include "ui/inherited_scope.h"
#include "ui/theme_scope.h"

#include <QAbstractButton>
#include <QEvent>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace tavimo {

DesktopDetailPage::DesktopDetailPage(std::shared_ptr<DesktopDetailViewModel> viewModel, DesktopUiLanguage language,
                                     DesktopDetailPageController::OpenItem onOpenItem, std::function<void()> onPlay,
                                     QWidget *parent)
    : QScrollArea(parent), m_viewModel(viewModel),
      m_controller(new DesktopDetailPageController(std::move(viewModel), language, std::move(onOpenItem),
                                                   std::move(onPlay), this))
{
    setObjectName(u"section:detail"_qs);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(true);
    // Model notifications come in bursts during a load; one rebuild per event-loop turn.
    connect(m_controller, &DesktopDetailPageController::changed, this, &DesktopDetailPage::queueRebuild);
    connect(m_controller, &DesktopDetailPageController::message, this, [this](const QString &text) {
        if (isVisible())
            SnackBar::show(this, text);
    });
    rebuild();
    m_controller->start();
}

void DesktopDetailPage::queueRebuild()
{
    if (m_rebuildQueued)
        return;
    m_rebuildQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_rebuildQueued = false;
        rebuild();
    });
}

bool DesktopDetailPage::event(QEvent *event)
{
    // The palette follows the theme in force, which is known once the page is in the tree.
    if (event->type() == InheritedScope::changeEventType() || event->type() == QEvent::ParentChange)
        queueRebuild();
    return QScrollArea::event(event);
}

void DesktopDetailPage::rebuild()
{
    const EpisodeDetailColors &colors = EpisodeDetailColors::of(this);
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Window, colors.pageBackground);
    viewport()->setPalette(pal);

    const int scroll = verticalScrollBar()->value();
    ThemeScope::of(this); // registers the page for theme changes
    auto *content = new QWidget(this);
    content->setObjectName(u"detailContent"_qs);
    content->setAutoFillBackground(true);
    content->setPalette(pal);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(28, 24, 28, 40);
    column->setSpacing(24);
    m_hero = nullptr;
    m_mediaInfo = nullptr;

    DesktopDetailPageController &c = *m_controller;
    const DesktopDetailViewModel &vm = c.viewModel();
    if (c.layout() == DesktopDetailPageController::Layout::progress) {
        auto *progress = new QProgressBar(content);
        progress->setObjectName(u"detailProgress"_qs);
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setFixedSize(220, 6);
        column->addStretch(1);
        column->addWidget(progress, 0, Qt::AlignCenter);
        column->addStretch(1);
    } else {
        const MediaItem detail = vm.detail();
        const TrackSelectionState selection = c.trackSelection();
        QPointer<DesktopDetailPageController> controller(m_controller);
        DetailHeroActions actions;
        actions.play = [controller] {
            if (controller)
                controller->play();
        };
        actions.toggleFavorite = [controller] {
            if (controller)
                controller->viewModel().toggleFavorite();
        };
        actions.togglePlayed = [controller, detail] {
            if (controller)
                startGuarded(controller->toggleItemPlayedMark(controller->displayedPlayed(), detail));
        };
        actions.openExternalMpv = [controller, detail, selection] {
            if (controller)
                startGuarded(controller->launchExternalMpv(detail, selection));
        };
        actions.videoChanged = [controller](const QString &v) {
            if (controller)
                controller->chooseSource(v);
        };
        actions.audioChanged = [controller](const QString &v) {
            if (controller)
                controller->chooseAudio(v);
        };
        actions.subtitleChanged = [controller](const QString &v) {
            if (controller)
                controller->chooseSubtitle(v);
        };
        m_hero = new DetailHeroPanel(detail, vm.access(), c.language(), c.displayedPlayed(), vm.isFavorite(), selection,
                                     c.isEpisodeOrMovie(), std::move(actions), content);
        column->addWidget(m_hero);
        DetailOverviewText *overview = m_hero->overview();
        overview->setExpanded(m_overviewExpanded);
        connect(overview->toggle(), &QAbstractButton::clicked, this,
                [this, overview] { m_overviewExpanded = overview->expanded(); });
        if (c.showsError())
            column->addWidget(new DetailErrorBanner(vm.error(), content));
        if (c.isEpisodeOrMovie()) {
            m_mediaInfo = new DetailMediaInfoSection(detail, selection.source, selection.audio,
                                                     selection.subtitleStreams, c.language(), content);
            column->addWidget(m_mediaInfo);
        }
        column->addStretch(1);
    }
    QWidget *old = takeWidget();
    setWidget(content);
    m_content = content;
    if (old)
        old->deleteLater();
    QTimer::singleShot(0, this, [this, scroll] { verticalScrollBar()->setValue(scroll); });
}

} // namespace tavimo
