/*
 * Draws the library items page and passes the user's input to its controller and filter state. A
 * changed() from the controller or the app state runs render(), which remakes pills and panel rows
 * where needed, selects the spinner, message, no-match or grid page and fits the height of the
 * controls. Scrolling, chip taps and layout checks go the other way and come back as another
 * changed(). The tiles read from the page's own list m_shown, which must be updated before the
 * grid's count because bindTile() looks items up by index. Loading begins with the first show, not
 * in the constructor.
 */
#include "app/pages/library/library_items_page.h"

#include "app/pages/library/option_chip.h"
#include "app/pages/network_playback/playback_busy_spinner.h"
#include "core/guarded_task.h"
#include "core/sort_by_key.h"
#include "server_adapters/server_adapter.h"
#include "state/app_state.h"
#include "state/server_access.h"
#include "ui/components/app_bar.h"
#include "ui/components/app_bar_button.h"
#include "ui/components/material_icons.h"
#include "ui/components/flow_layout.h"
#include "ui/components/glass_app_bar.h"
#include "ui/components/reveal_box.h"
#include "ui/components/media_poster_tile.h"
#include "ui/components/snack_bar.h"
#include "ui/components/virtual_tile_grid.h"
#include "ui/navigator.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWidgetAction>

namespace tavimo {

namespace {

constexpr int rowLabelWidth = 76;
constexpr int chipGap = 8;

QStringView orderIcon(LibraryItemsSortOrder order)
{
    return order == LibraryItemsSortOrder::ascending ? u"arrow_upward" : u"arrow_downward";
}

// Used by the frame around the grid and by scheduleFillCheck(); both must agree, or the measured
// height is off.
constexpr int gridMargin = 12;
constexpr int sortMenuRowHeight = 48;

QToolButton *continueButton(const QString &name)
{
    auto *button = new QToolButton;
    button->setObjectName(name);
    button->setText(u"继续加载"_qs);
    button->setAutoRaise(true);
    return button;
}

QLabel *centredLabel()
{
    auto *label = new QLabel;
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

} // namespace

// The controller is a child of the page. openDetail receives a tapped item only when the options
// hold no onOpenItem, as the controller emits detailRequested just in that case.
LibraryItemsPage::LibraryItemsPage(AppState &appState, QString parentId, QString title,
                                   LibraryItemsController::Options options,
                                   std::function<void(const MediaItem &)> openDetail, QWidget *parent)
    : QWidget(parent), m_appState(appState), m_openDetail(std::move(openDetail))
{
    setObjectName(u"libraryItemsPage"_qs);
    m_controller = new LibraryItemsController(appState, std::move(parentId), std::move(title), std::move(options), this);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *bar = new AppBar(m_controller->title());
    bar->setAccessibleName(m_controller->title());
    bar->setLeading(appBarBackButton(this, u"返回"_qs, u"libraryItemsBack"_qs));
    m_bar = new GlassAppBar(bar, appState.settings().enableBlurEffects);
    outer->addWidget(m_bar);

    // Sort and filter controls; the panel rows keep their text fields across redraws.
    m_controls = new QWidget;
    m_controls->setObjectName(u"libraryItemsControls"_qs);
    auto *controlsLayout = new QVBoxLayout(m_controls);
    controlsLayout->setContentsMargins(12, 10, 12, 0);
    controlsLayout->setSpacing(10);
    m_pills = new QWidget;
    new FlowLayout(10, 10, m_pills);
    controlsLayout->addWidget(m_pills);
    m_orderButton = new QToolButton;
    m_orderButton->setObjectName(u"libraryItemsSortOrder"_qs);
    m_orderButton->setAutoRaise(true);
    // Tells refill() to take the button out of the row without deleting it, as the page makes it
    // only once.
    m_orderButton->setProperty("persistent", true);
    connect(m_orderButton, &QToolButton::clicked, &m_controller->filterState(),
            &LibraryItemsFilterState::toggleSortOrder);

    m_panel = new QWidget;
    m_panel->setObjectName(u"libraryFilterPanel"_qs);
    auto *panelLayout = new QVBoxLayout(m_panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->setSpacing(10);
    panelLayout->addWidget(makeRow(u"评分"_qs, m_ratingRow));
    panelLayout->addWidget(makeRow(u"年份"_qs, m_yearRow));
    panelLayout->addWidget(makeRow(u"类型"_qs, m_genreRow));
    panelLayout->addWidget(makeRow(u"完结状态"_qs, m_statusRow));
    panelLayout->addWidget(makeRow(u"观看"_qs, m_playedRow));
    panelLayout->addWidget(makeRow(u"喜欢"_qs, m_favoriteRow));
    m_customRowFrame = makeRow(u"自定义前缀"_qs, m_customRow);
    panelLayout->addWidget(m_customRowFrame);
    m_panelBox = new RevealBox(m_panel);
    controlsLayout->addWidget(m_panelBox);
    // Each field is kept in m_fieldEdits under its enum value. They must all exist before the
    // render() below, which goes through the array without a null check, and they get a parent
    // when refill() first puts them into a row.
    makeField(LibraryItemsController::Field::minRating, u"最低"_qs, 92);
    makeField(LibraryItemsController::Field::maxRating, u"最高"_qs, 92);
    makeField(LibraryItemsController::Field::yearFrom, u"从"_qs, 78);
    makeField(LibraryItemsController::Field::yearTo, u"到"_qs, 78);
    QLineEdit *custom = makeField(LibraryItemsController::Field::customPrefix, u"前缀:值（如 语言:中文）"_qs, 220);
    connect(custom, &QLineEdit::returnPressed, &m_controller->filterState(),
            &LibraryItemsFilterState::addCustomPrefixFromInput);
    // applyControlsVisibility() casts the graphics effect of m_controls to this type, so it has to
    // be set before the first render.
    auto *opacity = new QGraphicsOpacityEffect(m_controls);
    opacity->setOpacity(1);
    m_controls->setGraphicsEffect(opacity);
    outer->addWidget(m_controls);

    auto *content = new QWidget;
    m_contentStack = new QStackedLayout(content);
    m_spinnerPage = PlaybackBusySpinner::centred();
    m_contentStack->addWidget(m_spinnerPage);
    m_message = centredLabel();
    m_message->setObjectName(u"libraryItemsMessage"_qs);
    m_contentStack->addWidget(m_message);
    m_noMatchPage = new QWidget;
    auto *noMatch = new QVBoxLayout(m_noMatchPage);
    noMatch->setContentsMargins(24, 24, 24, 24);
    noMatch->addStretch();
    m_noMatchText = centredLabel();
    m_noMatchText->setObjectName(u"libraryItemsNoMatch"_qs);
    noMatch->addWidget(m_noMatchText);
    noMatch->addSpacing(12);
    m_noMatchSpinner = new PlaybackBusySpinner;
    m_noMatchSpinner->setFixedSize(18, 18);
    noMatch->addWidget(m_noMatchSpinner, 0, Qt::AlignHCenter);
    m_continueButton = continueButton(u"libraryItemsContinue"_qs);
    connect(m_continueButton, &QToolButton::clicked, m_controller, &LibraryItemsController::continueLoading);
    noMatch->addWidget(m_continueButton, 0, Qt::AlignHCenter);
    noMatch->addStretch();
    m_contentStack->addWidget(m_noMatchPage);
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(u"libraryItemsGrid"_qs);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->viewport()->setAutoFillBackground(false);
    // The grid layout fills its whole rectangle, so the margin comes from a frame around it.
    auto *gridFrame = new QWidget;
    auto *frameLayout = new QVBoxLayout(gridFrame);
    frameLayout->setContentsMargins(gridMargin, gridMargin, gridMargin, gridMargin);
    m_grid = new VirtualTileGrid(180, 0.7, 10);
    m_grid->setObjectName(u"libraryItemsTiles"_qs);
    m_grid->setTileFactory(
        [] {
            auto *tile = new MediaPosterTile({}, {});
            tile->setObjectName(u"libraryItemTile"_qs);
            return tile;
        },
        [this](QWidget *tile, int index) { bindTile(tile, index); });
    frameLayout->addWidget(m_grid);
    m_gridContinue = continueButton(u"libraryItemsGridContinue"_qs);
    m_gridContinue->hide();
    connect(m_gridContinue, &QToolButton::clicked, m_controller, &LibraryItemsController::continueLoading);
    frameLayout->addWidget(m_gridContinue, 0, Qt::AlignHCenter);
    frameLayout->addStretch();
    m_scroll->setWidget(gridFrame);
    gridFrame->setAutoFillBackground(false);
    m_contentStack->addWidget(m_scroll);
    m_grid->setScrollArea(m_scroll);
    // Stands behind the last tile while a page loads; renderContent() gives it to the grid and
    // replaces it with null afterwards.
    m_loadingCell = PlaybackBusySpinner::centred();
    m_loadingCell->hide();
    outer->addWidget(content, 1);

    // Wheel events of a scroll area arrive at its viewport, so the filter sits there.
    m_scroll->viewport()->installEventFilter(this);
    QScrollBar *vbar = m_scroll->verticalScrollBar();
    // The bar reports only its new value, so the last one is kept for the delta: 300 to 355 gives
    // 55. A value of 1 or less also counts as a finished scroll, which brings the controls back in
    // full near the top.
    connect(vbar, &QScrollBar::valueChanged, this, [this, vbar](int value) {
        const int delta = value - m_lastScrollValue;
        m_lastScrollValue = value;
        m_controller->onGridScrolled(value, delta);
        if (value <= 1)
            m_controller->onGridScrollEnded(value);
        m_controller->onScroll(value, vbar->maximum());
    });

    connect(m_controller, &LibraryItemsController::changed, this, &LibraryItemsPage::render);
    connect(&appState, &AppState::changed, this, &LibraryItemsPage::render);
    connect(m_controller, &LibraryItemsController::snackRequested, this,
            [this](const QString &text) { SnackBar::show(this, text); });
    connect(m_controller, &LibraryItemsController::scrollToTopRequested, this, &LibraryItemsPage::animateToTop);
    connect(m_controller, &LibraryItemsController::closeRequested, this, [this](const QVariant &result) {
        if (Navigator *nav = navigator())
            nav->maybePop(result);
    });
    connect(m_controller, &LibraryItemsController::detailRequested, this, [this](const MediaItem &item) {
        if (m_openDetail)
            m_openDetail(item);
    });
    render();
}

void LibraryItemsPage::start()
{
    // showEvent() calls this on every show, but the preferences and the first page are to be
    // loaded once.
    if (m_started)
        return;
    m_started = true;
    startGuarded(m_controller->start());
}

void LibraryItemsPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    start();
    // A check that fires while the grid is hidden does nothing, so showing the page asks for a new
    // one.
    scheduleFillCheck();
}

void LibraryItemsPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The height of the wrapped controls depends on the width, and a taller view may no longer be
    // filled by its tiles.
    applyControlsVisibility();
    scheduleFillCheck();
}

bool LibraryItemsPage::eventFilter(QObject *watched, QEvent *event)
{
    // A page that brought no new row leaves the position where it was, at the end, where the
    // wheel moves nothing: a turn down there still asks for more.
    if (watched == m_scroll->viewport() && event->type() == QEvent::Wheel
        && static_cast<QWheelEvent *>(event)->angleDelta().y() < 0) {
        const QScrollBar *vbar = m_scroll->verticalScrollBar();
        if (vbar->value() >= vbar->maximum())
            m_controller->onScroll(vbar->value(), vbar->maximum());
    }
    return QWidget::eventFilter(watched, event);
}

Navigator *LibraryItemsPage::navigator() const
{
    return enclosingNavigator(parentWidget());
}

// Returns the whole row for the panel layout and sets flowHost to the part that refill() fills
// with chips; callers pass the member that is to keep it.
QWidget *LibraryItemsPage::makeRow(const QString &label, QWidget *&flowHost)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *name = new QLabel(label + u"：");
    QFont f = name->font();
    f.setWeight(QFont::DemiBold);
    f.setPixelSize(13);
    name->setFont(f);
    name->setFixedWidth(rowLabelWidth);
    name->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    name->setContentsMargins(0, 6, 0, 0);
    layout->addWidget(name, 0, Qt::AlignTop);
    flowHost = new QWidget;
    new FlowLayout(chipGap, chipGap, flowHost);
    layout->addWidget(flowHost, 1);
    return row;
}

QLineEdit *LibraryItemsPage::makeField(LibraryItemsController::Field field, const QString &hint, int width)
{
    auto *edit = new QLineEdit;
    edit->setPlaceholderText(hint);
    edit->setFixedSize(width, 34);
    edit->setProperty("persistent", true);
    QFont f = edit->font();
    f.setPixelSize(13);
    edit->setFont(f);
    // textEdited is sent for the user's typing and not for setText(), so a field written by
    // renderPanel() does not come back as an edit.
    connect(edit, &QLineEdit::textEdited, this,
            [this, field](const QString &text) { m_controller->filterState().setFieldText(field, text); });
    m_fieldEdits[size_t(field)] = edit;
    return edit;
}

void LibraryItemsPage::refill(QWidget *flowHost, const QList<QWidget *> &widgets)
{
    QLayout *layout = flowHost->layout();
    // takeAt() hands over the layout item, which is deleted here. That leaves the widget itself
    // alive, so persistent fields and the order button survive and can be added again.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget(); w && !w->property("persistent").toBool()) {
            // A refill can run inside the click of a chip it removes, so the chip is hidden now
            // and deleted later. Until then it is still a child of the row, and the mark lets
            // findChip() pass it over.
            w->setProperty("deleting", true);
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    for (QWidget *w : widgets) {
        w->setParent(flowHost);
        layout->addWidget(w);
        // A widget is hidden when it gets a new parent, so the new ones have to be shown.
        w->show();
    }
    layout->invalidate();
}

void LibraryItemsPage::render()
{
    renderControls();
    renderPanel();
    renderContent();
    // Comes last, as the height it computes depends on the rows just refilled.
    applyControlsVisibility();
}

void LibraryItemsPage::renderControls()
{
    LibraryItemsFilterState *state = &m_controller->filterState();
    const LibraryItemsFilters &f = state->filters();
    // Made anew only when what they say changes: a page of items arriving leaves them be.
    const QString key = label(f.sortBy) + u'\n' + label(f.sortOrder) + u'\n' + state->filterPillText()
                        + (state->filterPillHighlighted() ? u"\n1" : u"\n0");
    // The last digit of the key says whether the filter pill is lit, so opening or closing the
    // panel remakes the pills too.
    if (key == m_pillsKey)
        return;
    m_pillsKey = key;
    auto *sort = new OptionChip(u"排序：" + label(f.sortBy), false, [this] { openSortMenu(); },
                                OptionChip::Kind::pill);
    sort->setIcon(u"sort");
    sort->setObjectName(u"libraryItemsSortPill"_qs);
    sort->setToolTip(u"排序"_qs);
    MaterialIcons::set(m_orderButton, orderIcon(f.sortOrder), MaterialIcons::medium);
    m_orderButton->setToolTip(label(f.sortOrder));
    auto *filter = new OptionChip(state->filterPillText(), state->filterPillHighlighted(),
                                  [state] { state->toggleFilterPanel(); }, OptionChip::Kind::pill);
    filter->setIcon(u"filter_list");
    filter->setObjectName(u"libraryItemsFilterPill"_qs);
    refill(m_pills, {sort, m_orderButton, filter});
}

void LibraryItemsPage::openSortMenu()
{
    const LibraryItemsFilters f = m_controller->filterState().filters();
    QMenu menu(this);
    for (LibraryItemsSortBy by : libraryItemsSortFields()) {
        QAction *a = menu.addAction(label(by));
        a->setCheckable(true);
        a->setChecked(by == f.sortBy);
        // The order is read when a field is picked, not when the menu opens, and setSort() ignores
        // a pick that changes nothing.
        connect(a, &QAction::triggered, m_controller, [s = &m_controller->filterState(), by] {
            s->setSort(by, s->filters().sortOrder);
        });
    }
    menu.addSeparator();
    // The order's icon stands at the end of the row, where a plain action has no place for it.
    auto *direction = new QWidgetAction(&menu);
    auto *row = new QWidget;
    row->setObjectName(u"libraryItemsSortDirection"_qs);
    row->setMinimumHeight(sortMenuRowHeight);
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(12, 0, 12, 0);
    rowLayout->addWidget(new QLabel(u"方向："_qs + label(f.sortOrder)), 1);
    auto *icon = new QLabel;
    icon->setObjectName(u"libraryItemsSortDirectionIcon"_qs);
    MaterialIcons::set(icon, orderIcon(f.sortOrder), MaterialIcons::medium);
    rowLayout->addWidget(icon);
    direction->setDefaultWidget(row);
    direction->setEnabled(false);
    menu.addAction(direction);
    // exec() blocks until the menu closes, so the menu can live on the stack; its actions and
    // their widgets go with it.
    menu.exec(QCursor::pos());
}

void LibraryItemsPage::renderPanel()
{
    using Field = LibraryItemsController::Field;
    LibraryItemsController *c = m_controller;
    LibraryItemsFilterState *s = &c->filterState();
    LibraryFilterLists *lists = &c->filterLists();
    // Done while the panel is closed as well. A field is written only where its text differs,
    // because setText() moves the cursor to the end and would disturb typing. The index doubles as
    // the Field value, so the array has to follow the order of the enum.
    for (size_t i = 0; i < m_fieldEdits.size(); ++i)
        if (m_fieldEdits[i]->text() != s->fieldText(Field(i)))
            m_fieldEdits[i]->setText(s->fieldText(Field(i)));
    const bool visible = s->filterPanelVisible();
    m_panelBox->setOpen(visible);
    // A closed panel keeps its old chips; opening it with the pill emits changed(), and that
    // render fills the rows afresh.
    if (!visible)
        return;
    const LibraryItemsFilters &f = s->filters();
    auto tilde = [] {
        auto *l = new QLabel(u"~"_qs);
        return l;
    };
    auto spinner = [] {
        auto *s = new PlaybackBusySpinner;
        s->setFixedSize(18, 18);
        return static_cast<QWidget *>(s);
    };

    refill(m_ratingRow, {new OptionChip(u"全部"_qs, !f.minRating && !f.maxRating, [s] { s->clearRating(); }),
                         m_fieldEdits[size_t(Field::minRating)], tilde(), m_fieldEdits[size_t(Field::maxRating)]});

    QList<QWidget *> years{new OptionChip(u"全部"_qs, !f.selectedYear && !f.yearFrom && !f.yearTo,
                                          [s] { s->clearYear(); })};
    if (c->showFetchYearsChip())
        years.append(new OptionChip(u"从服务器获取"_qs, false, [lists] { lists->maybeReloadServerGenres(true); }));
    // The fetch chip above starts the genre reload, so this row shows the spinner for that load as
    // well as for the year scan.
    if (lists->genresLoading() || lists->yearsScanning())
        years.append(spinner());
    for (int y : c->shownYearOptions())
        years.append(new OptionChip(QString::number(y), f.selectedYear == y, [s, y] { s->toggleYear(y); }));
    if (const QString t = c->yearsToggleText(); !t.isEmpty())
        years.append(new OptionChip(t, s->yearsExpanded(), [s] { s->toggleYearsExpanded(); }));
    years.append({m_fieldEdits[size_t(Field::yearFrom)], tilde(), m_fieldEdits[size_t(Field::yearTo)]});
    refill(m_yearRow, years);

    QList<QWidget *> genres{new OptionChip(u"全部"_qs, f.selectedGenres.isEmpty(), [s] { s->clearGenres(); })};
    if (c->showFetchGenresChip())
        genres.append(new OptionChip(u"从服务器获取"_qs, false, [lists] { lists->maybeReloadServerGenres(true); }));
    if (lists->genresLoading())
        genres.append(spinner());
    for (const QString &g : c->shownGenreOptions())
        genres.append(new OptionChip(g, f.selectedGenres.contains(g), [s, g] { s->toggleGenre(g); }));
    if (const QString t = c->genresToggleText(); !t.isEmpty())
        genres.append(new OptionChip(t, s->genresExpanded(), [s] { s->toggleGenresExpanded(); }));
    refill(m_genreRow, genres);

    QList<QWidget *> status;
    // Tapping the lit chip of this group or the next two changes nothing, as their setters return
    // on an equal value.
    for (auto v : {SeriesStatusFilter::all, SeriesStatusFilter::continuing, SeriesStatusFilter::ended})
        status.append(new OptionChip(label(v), f.seriesStatus == v, [s, v] { s->setSeriesStatus(v); }));
    refill(m_statusRow, status);
    QList<QWidget *> played;
    for (auto v : {PlayedFilter::all, PlayedFilter::unplayed, PlayedFilter::played})
        played.append(new OptionChip(label(v), f.played == v, [s, v] { s->setPlayed(v); }));
    refill(m_playedRow, played);
    QList<QWidget *> favorite;
    for (auto v : {FavoriteFilter::all, FavoriteFilter::notFavorite, FavoriteFilter::favorite})
        favorite.append(new OptionChip(label(v), f.favorite == v, [s, v] { s->setFavorite(v); }));
    refill(m_favoriteRow, favorite);

    const bool custom = s->customPrefixesEnabled();
    m_customRowFrame->setVisible(custom);
    // A hidden row is not refilled; its choices stay in the filters and show again when the
    // setting is turned back on.
    if (custom) {
        QList<QWidget *> row{m_fieldEdits[size_t(Field::customPrefix)],
                             new OptionChip(u"添加"_qs, false, [s] { s->addCustomPrefixFromInput(); })};
        if (!f.customPrefixSelections.isEmpty())
            row.append(new OptionChip(u"清空"_qs, false, [s] { s->clearCustomPrefixes(); }));
        QStringList prefixes = f.customPrefixSelections.keys();
        sortByKey(prefixes, [](const QString &p) { return p.toLower(); });
        for (const QString &p : prefixes) {
            // A prefix with a value reads 语言:中文 ×; one without a value has nothing between the
            // colon and the cross.
            const QString text = p + u':' + f.customPrefixSelections.value(p).value_or(QString()).trimmed() + u" ×";
            row.append(new OptionChip(text, true, [s, p] { s->removeCustomPrefix(p); }));
        }
        refill(m_customRow, row);
    }
}

void LibraryItemsPage::renderContent()
{
    const LibraryItemsController::Content content = m_controller->content();
    using Kind = LibraryItemsController::ContentKind;
    switch (content.kind) {
    case Kind::spinner:
        m_contentStack->setCurrentWidget(m_spinnerPage);
        return;
    case Kind::error:
        m_message->setText(m_controller->error().value_or(QString()));
        m_contentStack->setCurrentWidget(m_message);
        return;
    case Kind::noMatch:
        m_noMatchText->setText(content.more && content.autoLoad ? u"没有匹配的项目，继续加载中…"_qs
                                                                : u"没有匹配的项目"_qs);
        // The spinner needs a running load and the button needs none, so the two never stand
        // together. The button also waits until the automatic loads are used up.
        m_noMatchSpinner->setVisible(content.more && m_controller->loading());
        m_continueButton->setVisible(content.more && !content.autoLoad && !m_controller->loading());
        m_continueButton->setEnabled(!m_controller->loading());
        m_contentStack->setCurrentWidget(m_noMatchPage);
        // Only this kind can lead to automatic extra loads. The call just schedules one, so no
        // load starts from within render().
        m_controller->contentShown();
        return;
    case Kind::grid:
        break;
    }
    m_contentStack->setCurrentWidget(m_scroll);
    // The check runs later from the event loop, so it measures the tiles set below. A page it
    // loads renders the grid again, which repeats the check until the view is filled, the list
    // ends or the fill bound is reached.
    scheduleFillCheck();
    const bool loadingCell = m_controller->loading();
    m_gridContinue->setVisible(content.continueOffered);
    m_gridContinue->setEnabled(!loadingCell);
    // A list extended at its end keeps the items it had: the tiles shown keep theirs.
    const auto sameStart = [&] {
        // Matters when the generation has moved on: a remade list that begins with all the shown
        // items in the same order still counts as growth, and the tiles stay.
        return content.visible.size() >= m_shown.size()
               && std::equal(m_shown.cbegin(), m_shown.cend(), content.visible.cbegin(),
                             [](const MediaItem &a, const MediaItem &b) { return a.id == b.id; });
    };
    const bool grown = content.visible.size() >= m_shown.size()
                       && (m_shownGeneration == content.listGeneration || sameStart());
    // Resolved before the grid is given its count, as bindTile() builds the image addresses from
    // it; without access the tiles get no image.
    m_access = resolveServerAccess(m_appState);
    // A redraw that brings no new item and no change of the loading cell ends here, such as one
    // for a step of the controls' visibility while scrolling.
    if (grown && content.visible.size() == m_shown.size() && loadingCell == m_shownLoadingCell)
        return;
    // Growth and sameness are two questions: a remade list may begin like the shown one. The tiles
    // are then kept, but m_shown is filled anew.
    const bool sameList = grown && m_shownGeneration == content.listGeneration;
    m_shownGeneration = content.listGeneration;
    m_shownLoadingCell = loadingCell;
    // The page keeps a list of its own, extended by the items that came: sharing the
    // controller's would make its next page copy every item before it appends.
    if (!sameList)
        m_shown.clear();
    if (m_shown.capacity() < content.visible.capacity())
        m_shown.reserve(content.visible.capacity()); // the controller's room for the whole list
    // With 30 shown and 60 visible this appends the items from index 30 on; after clear() it takes
    // all of them. The start stays within the visible list, because m_shown is kept only when that
    // list is at least as long.
    m_shown.append(content.visible.sliced(m_shown.size()));
    // Skipped when only the loading cell changed. The second argument is true when the list did
    // not grow out of the shown one, so its tiles no longer fit.
    if (!grown || m_grid->count() != m_shown.size())
        m_grid->setCount(int(m_shown.size()), !grown);
    m_grid->setTrailing(loadingCell ? m_loadingCell : nullptr);
}

void LibraryItemsPage::bindTile(QWidget *widget, int index)
{
    if (index < 0 || index >= m_shown.size())
        return;
    auto *tile = static_cast<MediaPosterTile *>(widget);
    const MediaItem &item = m_shown.at(index);
    MediaPosterTile::Data data;
    data.title = item.name;
    data.titleMaxLines = 1;
    if (item.hasImage && m_access)
        data.imageUrl = m_access->adapter->imageUrl(m_access->session, item.id, 320, u"Primary"_qs);
    if (const QString year = itemYearText(item); !year.isEmpty())
        data.subtitle = year;
    data.rating = item.communityRating;
    if (const QString badge = itemBadgeText(item); !badge.isEmpty())
        data.badgeText = badge;
    tile->setData(std::move(data));
    // The item is captured by value, since m_shown may be cleared or refilled before the tap.
    tile->setOnTap([c = m_controller, item] { c->openItem(item); });
    tile->setAccessibleName(item.name);
}

QList<QWidget *> LibraryItemsPage::gridTiles() const
{
    return m_grid->tiles();
}

int LibraryItemsPage::gridItemCount() const
{
    return m_grid->count();
}

void LibraryItemsPage::applyControlsVisibility()
{
    const double v = m_controller->topControlsVisibility();
    auto *effect = static_cast<QGraphicsOpacityEffect *>(m_controls->graphicsEffect());
    effect->setOpacity(v);
    effect->setEnabled(v < 1);
    m_controls->setMaximumHeight(QWIDGETSIZE_MAX);
    if (v < 1) {
        // The full height depends on the width when pills and chips wrap. At a visibility of 0.75
        // a full height of 200 becomes a limit of 150, and at 0 the controls take no room.
        const int full = m_controls->layout()->hasHeightForWidth()
                             ? m_controls->layout()->heightForWidth(std::max(1, width()))
                             : m_controls->sizeHint().height();
        m_controls->setMaximumHeight(int(full * v));
    }
}

// Measured once the events of this change are handled, from the grid's own height for the
// viewport's width, so the answer does not wait on the scroll area's deferred range update.
void LibraryItemsPage::scheduleFillCheck()
{
    // Several renders and resizes in one burst share a single check.
    if (m_fillCheckScheduled)
        return;
    m_fillCheckScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_fillCheckScheduled = false;
        // A hidden grid, or one behind another page, is not measured; the next show or grid render
        // asks again.
        if (!m_scroll->isVisible() || m_contentStack->currentWidget() != m_scroll)
            return;
        // The grid alone, without the button that may stand under it.
        const QSize viewport = m_scroll->maximumViewportSize();
        // A viewport 1000 pixels wide leaves 976 for the tiles, and the margins above and below
        // add 24 to their height.
        const int needed = m_grid->heightForWidth(viewport.width() - 2 * gridMargin) + 2 * gridMargin;
        // Equal heights do not count as filled, as there is nothing to scroll then either.
        m_controller->onGridLaidOut(needed > viewport.height());
    });
}

void LibraryItemsPage::animateToTop()
{
    QScrollBar *vbar = m_scroll->verticalScrollBar();
    if (vbar->value() == 0)
        return;
    // No start value is set, so it runs from where the bar stands. Each step passes through
    // valueChanged, whose negative deltas bring the controls back on the way up.
    auto *anim = new QPropertyAnimation(vbar, "value", this);
    anim->setDuration(180);
    anim->setEasingCurve(QEasingCurve::OutCubic);
    anim->setEndValue(0);
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace tavimo

namespace tavimo {

OptionChip *LibraryItemsPage::findChip(const QString &text) const
{
    // Several rows carry a chip reading 全部, and the first child found wins. Chips marked by
    // refill() stay children until they are deleted, so they are passed over.
    for (OptionChip *chip : findChildren<OptionChip *>())
        if (chip->text() == text && !chip->property("deleting").toBool())
            return chip;
    return nullptr;
}

} // namespace tavimo
