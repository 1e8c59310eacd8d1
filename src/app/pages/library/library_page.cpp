/*
 * Shows the server's libraries as a list or a grid, with buttons to sort, switch layout, refresh
 * and hide. Changes in the controller or in the app state both lead to render(), which picks the
 * spinner, the empty text or the scroll area and builds the entries anew instead of updating them.
 * Entries hold no link to the page beyond two callbacks, one to open the library and one to toggle
 * its hiding. Opening goes to the callback given to the page or, without one, pushes an items page
 * on the enclosing navigator.
 */
#include "app/pages/library/library_page.h"

#include "app/pages/detail/detail_pages.h"
#include "app/pages/library/library_items_page.h"
#include "app/pages/network_playback/playback_busy_spinner.h"
#include "app/pages/server/server_grid_layout.h"
#include "core/guarded_task.h"
#include "state/app_state.h"
#include "ui/components/material_icons.h"
#include "ui/app_theme.h"
#include "ui/components/app_bar.h"
#include "ui/components/app_bar_button.h"
#include "ui/components/glass_app_bar.h"
#include "ui/components/media_backdrop_tile.h"
#include "ui/navigator.h"
#include "ui/theme_scope.h"
#include "ui/ui_scale_scope.h"

#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavimo {

namespace {

// The button is created without a parent, so the caller must give it one or put it in a layout.
// `context` only supplies the theme colors.
QToolButton *hideButton(bool hidden, QWidget *context)
{
    auto *b = new QToolButton;
    b->setObjectName(u"libraryHideButton"_qs);
    b->setAutoRaise(true);
    // Filled block sign while hidden, outlined otherwise.
    MaterialIcons::set(b, hidden ? u"block" : u"remove_circle_outline", MaterialIcons::small);
    b->setToolTip(hidden ? u"取消屏蔽"_qs : u"屏蔽"_qs);
    const ColorScheme &s = ThemeScope::of(context).scheme;
    b->setStyleSheet(u"QToolButton{color:%1;font-size:16px;border-radius:14px;background:%2;min-width:28px;"
                     u"min-height:28px;}"_qs.arg(hidden ? s.error.name() : s.onSurfaceVariant.name(),
                                                  hidden ? u"transparent"_qs : u"rgba(0,0,0,0)"_qs));
    return b;
}

// A grid tile with its hide button, shown while hovered or hidden and faded out otherwise.
class LibraryGridTile : public QWidget
{
public:
    LibraryGridTile(const LibraryInfo &library, bool hidden, const QString &coverUrl, std::function<void()> open,
                    std::function<void()> toggle)
        : m_hidden(hidden)
    {
        setObjectName(u"libraryGridTile"_qs);
        setProperty("libraryId", library.id);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *tile = new MediaBackdropTile(library.name, coverUrl, open, toggle);
        tile->setAccessibleName(library.name);
        layout->addWidget(tile);
        if (hidden) {
            // The fade is set on the inner tile and not on the whole widget, so the hide button of
            // a hidden library keeps its full strength.
            auto *fade = new QGraphicsOpacityEffect(tile);
            fade->setOpacity(0.55);
            tile->setGraphicsEffect(fade);
        }
        m_button = hideButton(hidden, this);
        // The button is not in the layout, so it needs its parent set by hand to be owned and
        // drawn by this widget; resizeEvent places it.
        m_button->setParent(this);
        QObject::connect(m_button, &QToolButton::clicked, this, [toggle] { toggle(); });
        m_buttonFade = new QGraphicsOpacityEffect(m_button);
        m_buttonFade->setOpacity(hidden ? 1 : 0);
        m_button->setGraphicsEffect(m_buttonFade);
        // A button faded to zero opacity would still take clicks, so the mouse passes through it
        // to the tile until it is shown.
        m_button->setAttribute(Qt::WA_TransparentForMouseEvents, !hidden);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        // The size must be settled before the move, which uses the button's width: a 28 wide
        // button on a 200 wide tile lands at x = 166. Raising it keeps it above the tile.
        m_button->adjustSize();
        m_button->move(width() - m_button->width() - 6, 6);
        m_button->raise();
    }
    void enterEvent(QEnterEvent *event) override
    {
        QWidget::enterEvent(event);
        setHovered(true);
    }
    void leaveEvent(QEvent *event) override
    {
        QWidget::leaveEvent(event);
        setHovered(false);
    }

private:
    // A hidden library keeps its button shown after the pointer leaves. Mouse handling switches at
    // once, while the opacity follows over the animation.
    void setHovered(bool hovered)
    {
        const bool shown = hovered || m_hidden;
        m_button->setAttribute(Qt::WA_TransparentForMouseEvents, !shown);
        // No start value is set, so the fade begins at the opacity the button has at that moment
        // and does not jump when the pointer leaves halfway. Each animation deletes itself when it
        // stops.
        auto *anim = new QPropertyAnimation(m_buttonFade, "opacity", this);
        anim->setDuration(140);
        anim->setEasingCurve(QEasingCurve::OutCubic);
        anim->setEndValue(shown ? 1.0 : 0.0);
        anim->start(QAbstractAnimation::DeleteWhenStopped);
    }

    // Set once by the constructor; a change of state takes a new tile, which render() builds.
    bool m_hidden;
    QToolButton *m_button;
    QGraphicsOpacityEffect *m_buttonFade;
};

// The whole row acts as the open button, and the hide button at its end handles its own clicks.
class LibraryListRow : public QWidget
{
public:
    LibraryListRow(const LibraryInfo &library, bool hidden, std::function<void()> open, std::function<void()> toggle)
        : m_open(std::move(open))
    {
        setObjectName(u"libraryListRow"_qs);
        setProperty("libraryId", library.id);
        setCursor(Qt::PointingHandCursor);
        // A QWidget subclass does not paint a style sheet background by itself; without this
        // attribute the rounded fill would not appear.
        setAttribute(Qt::WA_StyledBackground);
        const AppTheme &theme = ThemeScope::of(this);
        setStyleSheet(u"#libraryListRow{border-radius:12px;background:%1;}"_qs.arg(
            theme.scheme.surfaceVariant.name(QColor::HexArgb)));
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(14, 8, 8, 8);
        auto *name = new QLabel(library.name);
        QFont f = name->font();
        f.setBold(true);
        name->setFont(f);
        QColor ink = theme.scheme.onSurface;
        if (hidden)
            ink.setAlphaF(0.55);
        name->setStyleSheet(u"color:%1;"_qs.arg(ink.name(QColor::HexArgb)));
        // Library names are data, so markup characters in them are shown as typed.
        name->setTextFormat(Qt::PlainText);
        // Lets the layout squeeze a long name below its text width instead of widening the row and
        // pushing the button out.
        name->setMinimumWidth(1);
        layout->addWidget(name, 1);
        auto *button = hideButton(hidden, this);
        QObject::connect(button, &QToolButton::clicked, this, [toggle] { toggle(); });
        layout->addWidget(button);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        QWidget::mouseReleaseEvent(event);
        // The release has to happen inside the row, so dragging off it before letting go cancels
        // the click.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_open();
    }

private:
    std::function<void()> m_open;
};

} // namespace

LibraryPage::LibraryPage(AppState &appState, OpenLibrary openLibrary, QWidget *parent)
    : QWidget(parent), m_appState(appState), m_openLibrary(std::move(openLibrary))
{
    setObjectName(u"libraryPage"_qs);
    m_controller = new LibraryPageController(appState, this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *bar = new AppBar(u"媒体库"_qs);
    bar->setAccessibleName(bar->title());
    bar->setLeading(appBarBackButton(this, u"返回"_qs, u"libraryBack"_qs));
    m_sortButton = appBarButton(u"sort_by_alpha", u"名称排序"_qs, u"librarySortByName"_qs);
    connect(m_sortButton, &QToolButton::clicked, this, [this] { m_appState.sortLibrariesByName(); });
    m_layoutButton = appBarButton(u"view_list", {}, u"libraryLayout"_qs);
    connect(m_layoutButton, &QToolButton::clicked, m_controller, &LibraryPageController::toggleLayout);
    m_refreshButton = appBarButton(u"refresh", {}, u"libraryRefresh"_qs);
    connect(m_refreshButton, &QToolButton::clicked, this, [this] { startGuarded(m_appState.serverSessions().refreshLibraries()); });
    bar->addAction(m_sortButton);
    bar->addAction(m_layoutButton);
    bar->addAction(m_refreshButton);
    m_bar = new GlassAppBar(bar, appState.settings().enableBlurEffects);
    outer->addWidget(m_bar);

    auto *body = new QWidget;
    m_stack = new QStackedLayout(body);
    m_spinner = PlaybackBusySpinner::centred();
    m_stack->addWidget(m_spinner);
    m_empty = new QLabel(u"暂无媒体库，点击右上角刷新重试"_qs);
    m_empty->setAlignment(Qt::AlignCenter);
    m_stack->addWidget(m_empty);
    m_scroll = new QScrollArea;
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_stack->addWidget(m_scroll);
    outer->addWidget(body, 1);

    // The signals are connected after the widgets exist, because render() uses the bar buttons and
    // all three stack pages. Connecting before restoreLayout() lets a change it reports reach
    // render(), and the final call draws the first state even if no signal comes.
    connect(m_controller, &LibraryPageController::changed, this, &LibraryPage::render);
    connect(&appState, &AppState::changed, this, &LibraryPage::render);
    m_controller->restoreLayout();
    render();
}

Navigator *LibraryPage::navigator() const
{
    return enclosingNavigator(parentWidget());
}

// Empty unless the "no libraries" text is the visible page.
QString LibraryPage::bodyText() const
{
    return m_stack->currentWidget() == m_empty ? m_empty->text() : QString();
}

bool LibraryPage::showsSpinner() const
{
    return m_stack->currentWidget() == m_spinner;
}

void LibraryPage::openLibrary(const LibraryInfo &library)
{
    if (m_openLibrary) {
        m_openLibrary(library);
        return;
    }
    if (Navigator *nav = navigator()) {
        // The item callback can run long after this call, so it holds the navigator through a
        // guarded pointer that turns null if the navigator is destroyed. It captures the app state
        // rather than this page, so the app state must outlive the items page.
        QPointer<Navigator> guard(nav);
        AppState *state = &m_appState;
        auto *items = new LibraryItemsPage(m_appState, library.id, library.name, {}, [guard, state](const MediaItem &item) {
            startGuarded(openMediaItemDetail(guard, *state, item));
        });
        // The lambda takes its values as parameters because those are copied into the coroutine
        // frame; captures would be gone with the temporary lambda once the coroutine suspends.
        startGuarded([](QPointer<Navigator> nav, QWidget *page) -> QCoro::Task<> {
            co_await nav->open(page);
        }(nav, items));
    }
}

void LibraryPage::render()
{
    const bool list = m_controller->layout() == LibraryPageLayout::list;
    // Icon and tooltip show the layout a click switches to, not the current one.
    MaterialIcons::set(m_layoutButton, list ? u"grid_view" : u"view_list", MaterialIcons::large);
    m_layoutButton->setToolTip(list ? u"矩形视图"_qs : u"条形视图"_qs);
    m_refreshButton->setEnabled(!m_appState.loading());
    // Cleared before the early returns, so the entry list is empty while the spinner or the empty
    // text shows.
    m_entries.clear();
    if (m_appState.loading()) {
        m_stack->setCurrentWidget(m_spinner);
        return;
    }
    const QList<LibraryInfo> libraries = m_appState.libraries();
    if (libraries.isEmpty()) {
        m_stack->setCurrentWidget(m_empty);
        return;
    }
    auto *frame = new QWidget;
    auto *frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(12, 12, 12, 12);
    auto *host = new QWidget;
    frameLayout->addWidget(host);
    // The stretch takes the spare height, which keeps a few entries at the top instead of
    // spreading them.
    frameLayout->addStretch();
    QLayout *layout = nullptr;
    if (list) {
        auto *v = new QVBoxLayout(host);
        v->setSpacing(6);
        layout = v;
    } else {
        layout = new ServerGridLayout(150 * uiScale(this), 1.33, 6, host);
    }
    layout->setContentsMargins(0, 0, 0, 0);
    for (const LibraryInfo &library : libraries) {
        const bool hidden = m_appState.isLibraryHidden(library.id);
        // The callbacks copy the library or its id, since the loop variable and the local list are
        // gone by the time of a click.
        auto open = [this, library] { openLibrary(library); };
        auto toggle = [this, id = library.id] { startGuarded(m_appState.toggleLibraryHidden(id)); };
        QWidget *entry = list ? static_cast<QWidget *>(new LibraryListRow(library, hidden, open, toggle))
                              : new LibraryGridTile(library, hidden, m_controller->coverUrl(library.id), open, toggle);
        layout->addWidget(entry);
        m_entries.append(entry);
    }
    // The scroll area deletes its previous widget here, and with it the entries of the last
    // render, so pointers to them must not be kept.
    m_scroll->setWidget(frame);
    // setWidget() turns on background filling for the new widget, so this has to come after it.
    frame->setAutoFillBackground(false);
    m_stack->setCurrentWidget(m_scroll);
}

} // namespace tavimo
