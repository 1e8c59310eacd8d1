/*
 * Shows a person's header over a scrolling list of works, both filled from a view model. The
 * model's changed signal runs rebuild, which updates the header in place but replaces the whole
 * scroll content. The header is no part of that content: it lies on top of the scroll area, and
 * the scroll bar's value drives its shrinking. New inputs for another person, server or app state
 * swap in a fresh model through adopt, the same path the constructor takes.
 */
#include "app/desktop_ui/pages/person/desktop_person_page.h"

#include "app/desktop_ui/pages/detail/detail_error_banner.h"
#include "app/desktop_ui/pages/detail/detail_rail.h"
#include "app/desktop_ui/pages/detail/detail_rail_sections.h"
#include "app/desktop_ui/pages/detail/detail_section_surface.h"
#include "app/desktop_ui/pages/detail/episode_detail_colors.h"
#include "app/desktop_ui/pages/person/desktop_person_header.h"
#include "app/desktop_ui/view_models/desktop_person_view_model.h"
#include "core/guarded_task.h"
#include "server_adapters/server_adapter.h"
#include "ui/navigator.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace tavimo {

namespace {

// inputs.appState must not be null, as it is dereferenced here.
std::shared_ptr<DesktopPersonViewModel> makeModel(const DesktopPersonPage::Inputs &inputs)
{
    return std::make_shared<DesktopPersonViewModel>(*inputs.appState, inputs.personId, inputs.personName,
                                                    inputs.server);
}

// Lets servers be compared by id: two absent ones count as equal, an absent and a present one do
// not.
std::optional<QString> serverId(const std::optional<ServerProfile> &server)
{
    return server ? std::optional<QString>(server->id) : std::nullopt;
}

} // namespace

DesktopPersonPage::DesktopPersonPage(Inputs inputs, DesktopUiLanguage language, OpenItem onOpenItem, QWidget *parent)
    : QWidget(parent), m_inputs(std::move(inputs)), m_language(language), m_onOpenItem(std::move(onOpenItem)),
      m_scroll(new QScrollArea(this)), m_header(new DesktopPersonHeader(language, [this] { pop(); }, this))
{
    setObjectName(u"personPage"_qs);
    setAutoFillBackground(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the page's own background, set through the palette in rebuild, show through.
    m_scroll->viewport()->setAutoFillBackground(false);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int value) { m_header->setShrinkOffset(value); });
    // The bar starts at 0 and sends no valueChanged for that, so the expanded height has to be set
    // by hand.
    m_header->setShrinkOffset(0);
    adopt(makeModel(m_inputs), false);
}

DesktopPersonPage::~DesktopPersonPage()
{
    // Called explicitly, since dropping this shared_ptr does not end the model while someone else
    // still holds it.
    if (m_viewModel)
        m_viewModel->dispose();
}

// Connects before loading so that changes reported during the load reach the page, and rebuilds
// once at first to show the model's starting state. It does not release the previous model;
// setInputs does that around the call.
void DesktopPersonPage::adopt(std::shared_ptr<DesktopPersonViewModel> viewModel, bool forceRefresh)
{
    m_viewModel = std::move(viewModel);
    connect(m_viewModel.get(), &DesktopPersonViewModel::changed, this, &DesktopPersonPage::rebuild);
    rebuild();
    startGuarded(m_viewModel->load(forceRefresh));
}

void DesktopPersonPage::setInputs(Inputs inputs)
{
    // Compared before m_inputs is overwritten. On a match the model stays, yet the new inputs are
    // still stored, so handleOpenItem passes on the latest server profile. A changed name alone
    // does not reload.
    const bool same = inputs.personId.trimmed() == m_inputs.personId.trimmed()
                      && serverId(inputs.server) == serverId(m_inputs.server) && inputs.appState == m_inputs.appState;
    m_inputs = std::move(inputs);
    if (same)
        return;
    std::shared_ptr<DesktopPersonViewModel> old = m_viewModel;
    // Cut off first, so a late signal from the old model cannot rebuild the page.
    disconnect(old.get(), nullptr, this, nullptr);
    adopt(makeModel(m_inputs), true);
    // Disposal waits for the next turn of the event loop, so it does not happen inside a call that
    // may have come from the old model. The lambda's shared_ptr keeps the model alive until then,
    // and it runs even if the page is gone.
    QTimer::singleShot(0, [old] { old->dispose(); });
}

void DesktopPersonPage::handleOpenItem(const MediaItem &item)
{
    // The callback runs before the page is popped, while its inputs are still there to pass on.
    if (m_onOpenItem)
        m_onOpenItem(item, m_inputs.server);
    pop();
}

void DesktopPersonPage::pop()
{
    if (Navigator *navigator = enclosingNavigator(parentWidget()))
        navigator->maybePop();
}

void DesktopPersonPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_scroll->setGeometry(rect());
    // The header stops short of a visible scroll bar, which it would otherwise cover; the bool
    // factor makes the deduction 0 when the bar is hidden.
    m_header->setGeometry(0, 0, width() - m_scroll->verticalScrollBar()->isVisible() * m_scroll->verticalScrollBar()->width(),
                          m_header->height());
    if (QWidget *content = m_scroll->widget())
        content->setMinimumHeight(height() + DesktopPersonHeader::collapseDistance);
    m_header->raise();
}

void DesktopPersonPage::rebuild()
{
    const EpisodeDetailColors &colors = EpisodeDetailColors::of(this);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, colors.pageBackground);
    setPalette(pal);
    const DesktopPersonViewModel &vm = *m_viewModel;
    auto pick = [this](const QString &en, const QString &zh) { return DesktopUiLanguageX::pick(m_language, en, zh); };

    QString title = vm.displayName().trimmed();
    if (title.isEmpty())
        title = pick(u"Person"_qs, u"演员"_qs);
    const QString biography = vm.person() ? vm.person()->overview.trimmed() : QString();
    // Without access or an adapter the address is empty, and the header then clears its portrait.
    const QString portrait = vm.access() && vm.access()->adapter
                                 ? vm.access()->adapter->personImageUrl(vm.access()->session, 920, vm.personId())
                                 : QString();
    m_header->setContent(title, biography, portrait);

    // Remembered because QScrollArea::setWidget sends the bar back to 0; without it each model
    // change would throw the reader to the top.
    const int scroll = m_scroll->verticalScrollBar()->value();
    auto *content = new QWidget;
    content->setObjectName(u"personContent"_qs);
    auto *column = new QVBoxLayout(content);
    // The top margin of 320 + 16 keeps the first section clear of the expanded header lying over
    // the content.
    column->setContentsMargins(28, DesktopPersonHeader::maxExtent + 16, 28, 40);
    column->setSpacing(20);
    const QString error = vm.error().value_or(QString()).trimmed();
    // Shown above the works rather than in their place, so a failed refresh leaves loaded entries
    // visible.
    if (!error.isEmpty())
        column->addWidget(new DetailErrorBanner(error, content));

    auto *surface = new DetailSectionSurface(DetailSectionSurface::Fill::gradient, content);
    surface->setObjectName(u"personWorks"_qs);
    auto *works = new QVBoxLayout(surface);
    works->setContentsMargins(20, 18, 20, 20);
    works->setSpacing(16);
    auto *heading = new QLabel(pick(u"Filmography"_qs, u"出演作品"_qs), surface);
    QFont f = heading->font();
    f.setPixelSize(18);
    f.setWeight(QFont::Bold);
    heading->setFont(f);
    QPalette headingPal = heading->palette();
    headingPal.setColor(QPalette::WindowText, colors.textPrimary);
    heading->setPalette(headingPal);
    works->addWidget(heading);
    // The busy bar appears just while there is nothing to show; during a refresh the known works
    // stay. It shares its height of 180 with the empty message, so switching between them does not
    // shift the layout.
    if (vm.loading() && vm.works().isEmpty()) {
        auto *box = new QWidget(surface);
        box->setObjectName(u"personWorksLoading"_qs);
        box->setFixedHeight(180);
        auto *row = new QVBoxLayout(box);
        auto *progress = new QProgressBar(box);
        // An empty range makes QProgressBar show a busy animation instead of a percentage.
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setFixedSize(160, 6);
        row->addWidget(progress, 0, Qt::AlignCenter);
        works->addWidget(box);
    } else if (!vm.works().isEmpty()) {
        // The rail keeps this callback, so it checks a QPointer instead of trusting a bare this
        // that might be gone.
        QPointer<DesktopPersonPage> self(this);
        works->addWidget(detail_rail_sections::similarRail(vm.works().mid(0, worksShown), vm.access(), m_language,
                                                           [self](const MediaItem &item) {
                                                               if (self)
                                                                   self->handleOpenItem(item);
                                                           },
                                                           surface));
    } else {
        auto *empty = new QLabel(pick(u"No credits found"_qs, u"暂无相关作品"_qs), surface);
        empty->setObjectName(u"personWorksEmpty"_qs);
        empty->setAlignment(Qt::AlignCenter);
        empty->setFixedHeight(180);
        QPalette emptyPal = empty->palette();
        emptyPal.setColor(QPalette::WindowText, colors.textSecondary);
        empty->setPalette(emptyPal);
        works->addWidget(empty);
    }
    column->addWidget(surface);
    column->addStretch(1);
    // Room to scroll the header fully in even when the works are short.
    content->setMinimumHeight(height() + DesktopPersonHeader::collapseDistance);

    // Taken out first because setWidget would delete the old content at once, perhaps while one of
    // its children is still handling the click that led here. deleteLater puts that off.
    QWidget *old = m_scroll->takeWidget();
    m_scroll->setWidget(content);
    if (old)
        old->deleteLater();
    // Goes after setWidget, when the new content has set the range that limits the value; the
    // change also brings the header back to its former height.
    m_scroll->verticalScrollBar()->setValue(scroll);
    m_header->raise();
}

} // namespace tavimo
