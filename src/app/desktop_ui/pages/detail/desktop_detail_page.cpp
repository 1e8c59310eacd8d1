/*
 * Shows the detail view of one media item in a scroll area whose widget tree is replaced as a
 * whole instead of being updated in place. User actions go from the widgets through callbacks to
 * the controller; its changed signal queues a rebuild, which reads the controller and view model
 * again. What has to outlast a rebuild is therefore kept outside the tree or carried across: jump
 * texts in the controller, the overview's expanded flag in the page, scroll and rail offsets
 * copied from the old widgets. The constructor builds once before starting the controller, so
 * m_content is set by the time loading begins.
 */
#include "app/desktop_ui/pages/detail/desktop_detail_page.h"

#include "app/desktop_ui/pages/detail/detail_error_banner.h"
#include "app/desktop_ui/pages/detail/detail_external_links_section.h"
#include "app/desktop_ui/pages/detail/detail_rail.h"
#include "app/desktop_ui/pages/detail/detail_rail_sections.h"
#include "app/desktop_ui/pages/detail/detail_section_rules.h"
#include "app/desktop_ui/pages/detail/detail_hero_panel.h"
#include "app/desktop_ui/pages/detail/detail_media_info_section.h"
#include "app/desktop_ui/pages/detail/detail_overview_text.h"
#include "app/desktop_ui/pages/detail/episode_detail_colors.h"
#include "app/desktop_ui/pages/person/desktop_person_page.h"
#include "app/desktop_ui/view_models/desktop_detail_view_model.h"
#include "core/guarded_task.h"
#include "ui/components/snack_bar.h"
#include "ui/inherited_scope.h"
#include "ui/navigator.h"
#include "ui/theme_scope.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHash>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace tavimo {

namespace {

// Both parameters are taken by value, so the coroutine frame owns them while it is suspended. The
// navigator is checked before build() runs; otherwise a page would be created with nobody to take
// it.
QCoro::Task<> pushPersonPage(QPointer<Navigator> navigator, std::function<QWidget *()> build)
{
    if (!navigator)
        co_return;
    const PageRoute route = PageRoute::desktopPage(DesktopPageTransitionStyle::push);
    QCoro::Task<QVariant> pushing = navigator->open(build(), route);
    co_await std::move(pushing);
}

} // namespace

// Members are initialised in declaration order, not in the order written here. The header must
// declare m_viewModel before m_controller, and m_controller before m_onOpenItem, because each
// earlier one copies an argument that a later one moves from.
DesktopDetailPage::DesktopDetailPage(std::shared_ptr<DesktopDetailViewModel> viewModel, DesktopUiLanguage language,
                                     DesktopDetailPageController::OpenItem onOpenItem, std::function<void()> onPlay,
                                     QWidget *parent)
    : QScrollArea(parent), m_viewModel(viewModel),
      m_controller(new DesktopDetailPageController(std::move(viewModel), language, onOpenItem, std::move(onPlay), this)),
      m_onOpenItem(std::move(onOpenItem))
{
    setObjectName(u"section:detail"_qs);
    setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, which suits the horizontal bar being switched off.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(true);
    // Model notifications come in bursts during a load; one rebuild per event-loop turn.
    connect(m_controller, &DesktopDetailPageController::changed, this, &DesktopDetailPage::queueRebuild);
    // Messages that arrive while the page is hidden are dropped, not kept for later.
    connect(m_controller, &DesktopDetailPageController::message, this, [this](const QString &text) {
        if (isVisible())
            SnackBar::show(this, text);
    });
    rebuild();
    m_controller->start();
}

// The new widgets do not exist yet when this returns. Code that needs them at once, such as the
// constructor and setLanguage(), calls rebuild() directly.
void DesktopDetailPage::queueRebuild()
{
    m_rebuildLater.request();
}

// The events are only observed here: the rebuild is queued and the base class still gets to handle
// them.
bool DesktopDetailPage::event(QEvent *event)
{
    // The palette follows the theme in force, which is known once the page is in the tree.
    if (event->type() == InheritedScope::changeEventType() || event->type() == QEvent::ParentChange)
        queueRebuild();
    return QScrollArea::event(event);
}

// The controller must have the new language before rebuild() runs, since every text is fetched
// through it. An unchanged language costs no rebuild.
void DesktopDetailPage::setLanguage(DesktopUiLanguage language)
{
    if (language == m_controller->language())
        return;
    m_controller->setLanguage(language);
    rebuild();
}

// Builds the complete new tree while the old one is still installed, then swaps them at the end.
// That order lets the rail offsets be read from the old widgets.
void DesktopDetailPage::rebuild()
{
    const EpisodeDetailColors &colors = EpisodeDetailColors::of(this);
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Window, colors.pageBackground);
    viewport()->setPalette(pal);

    // Read before the swap, because the bar's range changes with the content.
    const int scroll = verticalScrollBar()->value();
    ThemeScope::of(this); // registers the page for theme changes
    auto *content = new QWidget(this);
    content->setObjectName(u"detailContent"_qs);
    content->setAutoFillBackground(true);
    content->setPalette(pal);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(28, 24, 28, 40);
    column->setSpacing(24);
    // Both point into the tree about to be replaced. They stay null in the progress layout, and
    // m_mediaInfo also for items that are neither episode nor movie.
    m_hero = nullptr;
    m_mediaInfo = nullptr;

    DesktopDetailPageController &c = *m_controller;
    const DesktopDetailViewModel &vm = c.viewModel();
    if (c.layout() == DesktopDetailPageController::Layout::progress) {
        auto *progress = new QProgressBar(content);
        progress->setObjectName(u"detailProgress"_qs);
        // Equal minimum and maximum make Qt show a busy indicator without a percentage.
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setFixedSize(220, 6);
        column->addStretch(1);
        column->addWidget(progress, 0, Qt::AlignCenter);
        column->addStretch(1);
    } else {
        // Copies, not references: the callbacks below capture them and run long after this
        // function has returned.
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
        // The item is the one this hero was built for, while the played state is asked for at the
        // moment of the click.
        actions.togglePlayed = [controller, detail] {
            if (controller)
                startGuarded(controller->toggleItemPlayedMark(controller->displayedPlayed(), detail));
        };
        // The track selection is captured as it stood at build time, so a new choice reaches this
        // action only through a rebuild.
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
        // The hero is new each time, so the expanded state is put back from the page's member and
        // written there again after each click on the toggle.
        DetailOverviewText *overview = m_hero->overview();
        overview->setExpanded(m_overviewExpanded);
        connect(overview->toggle(), &QAbstractButton::clicked, this,
                [this, overview] { m_overviewExpanded = overview->expanded(); });
        if (c.showsError())
            column->addWidget(new DetailErrorBanner(vm.error(), content));
        buildSections(column, content);
        if (c.isEpisodeOrMovie()) {
            m_mediaInfo = new DetailMediaInfoSection(detail, selection.source, selection.audio,
                                                     selection.subtitleStreams, c.language(), content);
            column->addWidget(m_mediaInfo);
        }
        // Takes up the spare height, so short content stays at the top.
        column->addStretch(1);
    }
    // The rails of the rebuilt page go on from where their namesakes were.
    if (m_content) {
        // Rails are matched by object name. Unnamed ones are left out, as they would all share the
        // empty key. A rail named "x" left at offset 480 hands 480 to the new "x"; a rail without
        // a namesake keeps its initial position.
        QHash<QString, int> offsets;
        for (const DetailRail *rail : m_content->findChildren<DetailRail *>())
            if (!rail->objectName().isEmpty())
                offsets.insert(rail->objectName(), rail->offset());
        for (DetailRail *rail : content->findChildren<DetailRail *>())
            if (offsets.contains(rail->objectName()))
                rail->continueFrom(offsets.value(rail->objectName()));
    }
    // setWidget() would delete the current widget on the spot. Taking it out first makes the page
    // its owner, and deleteLater() keeps it alive until control is back in the event loop, in case
    // one of its handlers is still running.
    QWidget *old = takeWidget();
    setWidget(content);
    m_content = content;
    if (old)
        old->deleteLater();
    // Waits for the event loop so that the new content can be laid out first. setValue() clamps to
    // the range: a saved 600 becomes 400 if the new maximum is 400.
    QTimer::singleShot(0, this, [this, scroll] { verticalScrollBar()->setValue(scroll); });
}

// People without a usable id cannot be opened, and outside a navigator the call does nothing.
void DesktopDetailPage::openPerson(const MediaPerson &person)
{
    const QString id = person.id.trimmed();
    if (id.isEmpty())
        return;
    Navigator *navigator = enclosingNavigator(parentWidget());
    if (!navigator)
        return;
    const DesktopDetailViewModel &vm = m_controller->viewModel();
    DesktopPersonPage::Inputs inputs{&vm.appState(), id, person.name, vm.server()};
    const DesktopUiLanguage language = m_controller->language();
    const DesktopDetailPageController::OpenItem open = m_onOpenItem;
    // Captures values instead of the page, so the builder does not depend on this page still
    // existing. The app state is held by pointer and must outlive the person page.
    std::function<QWidget *()> build = [inputs, language, open] {
        return new DesktopPersonPage(inputs, language, open);
    };
    startGuarded(pushPersonPage(navigator, std::move(build)));
}

QWidget *DesktopDetailPage::buildJumpFields(QWidget *parent)
{
    DesktopDetailPageController &c = *m_controller;
    auto *box = new QWidget(parent);
    box->setObjectName(u"jumpFields"_qs);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    const bool enabled = c.jumpEnabled();
    QPointer<DesktopDetailPageController> controller(m_controller);
    // Captures locals by reference, which is fine only because it is called within this function.
    // The slots inside outlive it and so capture by value.
    auto field = [&](const QString &prefix, const QString &tooltip, int digits, bool season) {
        auto *edit = new QLineEdit(box);
        edit->setObjectName(season ? u"seasonJump"_qs : u"episodeJump"_qs);
        edit->setPlaceholderText(prefix + u" "_qs + c.t(u"No."_qs, u"数字"_qs));
        edit->setToolTip(tooltip);
        edit->setMaxLength(digits);
        // With a validator set, QLineEdit emits returnPressed only for acceptable input, so Enter
        // in an empty field submits nothing. The length limits agree with the ranges: 3 digits
        // reach 999, 4 reach 9999.
        edit->setValidator(new QIntValidator(0, season ? 999 : 9999, edit));
        edit->setFixedWidth(season ? 76 : 84);
        edit->setEnabled(enabled);
        // Brings back what was typed before the rebuild. setText() does not emit textEdited, so
        // filling the field does not write to the controller.
        edit->setText(season ? c.seasonJumpText() : c.episodeJumpText());
        connect(edit, &QLineEdit::textEdited, this, [controller, season](const QString &text) {
            if (!controller)
                return;
            if (season)
                controller->setSeasonJumpText(text);
            else
                controller->setEpisodeJumpText(text);
        });
        connect(edit, &QLineEdit::returnPressed, this, [controller, season] {
            if (controller)
                startGuarded(controller->onJumpSubmitted(season));
        });
        row->addWidget(edit);
        return edit;
    };
    field(c.t(u"S"_qs, u"季"_qs), c.t(u"Type season, press Enter"_qs, u"输入季度，回车跳转"_qs), 3, true);
    QLineEdit *episode =
        field(c.t(u"E"_qs, u"集"_qs), c.t(u"Type episode, press Enter"_qs, u"输入集数，回车跳转"_qs), 4, false);
    // The field is the context object, so the connection ends with it and old fields do not pile
    // up as receivers.
    connect(m_controller, &DesktopDetailPageController::focusEpisodeField, episode,
            [episode] { episode->setFocus(Qt::OtherFocusReason); });
    return box;
}

// Appends the sections in display order. Seasons, people and similar items appear only when there
// are some; the links section is added in every case.
void DesktopDetailPage::buildSections(QVBoxLayout *column, QWidget *content)
{
    namespace sections = detail_rail_sections;
    DesktopDetailPageController &c = *m_controller;
    const DesktopDetailViewModel &vm = c.viewModel();
    const MediaItem &detail = vm.detail();
    QPointer<DesktopDetailPageController> controller(m_controller);
    const sections::ItemTap open = [controller](const MediaItem &item) {
        if (controller)
            controller->openItem(item);
    };
    if (!c.isMovie()) {
        if (!vm.seasons().isEmpty())
            column->addWidget(sections::seasons(c.t(u"Seasons"_qs, u"季度选择"_qs), vm.seasons(), c.currentSeasonId(),
                                                vm.access(), c.language(), open, content));
        // Added even with no episodes: the loading flag is passed along, and the jump fields live
        // in this section.
        column->addWidget(sections::episodes(detail_sections::seasonSectionTitle(detail, c.language()), vm.episodes(),
                                             vm.episodesLoading(), detail.id, vm.access(), c.language(),
                                             buildJumpFields(content), open, content));
    }
    if (!vm.people().isEmpty()) {
        // openPerson() belongs to the page, so the guard here watches the page and not the
        // controller.
        QPointer<DesktopDetailPage> self(this);
        column->addWidget(sections::people(vm.people(), vm.access(), c.language(),
                                           [self](const MediaPerson &person) {
                                               if (self)
                                                   self->openPerson(person);
                                           },
                                           content));
    }
    if (!vm.similar().isEmpty())
        column->addWidget(sections::similar(vm.similar(), vm.access(), c.language(), open, content));
    column->addWidget(new DetailExternalLinksSection(DetailExternalLink::build(detail), c.language(),
                                                     [controller](const QString &url) {
                                                         if (controller)
                                                             controller->openExternalLink(url);
                                                     },
                                                     content));
}

} // namespace tavimo
