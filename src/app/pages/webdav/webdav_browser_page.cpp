/*
 * Shows one WebDAV folder as a spinner, a message or a list, switched in a stacked layout. The
 * controller owns the data: its changed() signal leads to render(), which rebuilds the view from
 * its state. The first show, the refresh button and a pull start load(); a tapped row goes through
 * activateRow() to openEntry(), which either asks for a folder page or yields a hand-off for the
 * player.
 */
#include "app/pages/webdav/webdav_browser_page.h"

#include "app/pages/local_playback/player_screen.h"
#include "app/pages/network_playback/playback_busy_spinner.h"
#include "app/pages/webdav/webdav_entry_delegate.h"
#include "core/guarded_task.h"
#include "state/app_state.h"
#include "ui/app_theme.h"
#include "ui/components/app_bar.h"
#include "ui/components/app_bar_button.h"
#include "ui/components/glass_app_bar.h"
#include "ui/components/pull_to_refresh.h"
#include "ui/navigator.h"

#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavimo {

WebDavBrowserPage::WebDavBrowserPage(AppState &appState, ServerProfile server, std::optional<QUrl> folder,
                                     WebDavBrowserController::Options options, QWidget *parent)
    : QWidget(parent), m_appState(appState), m_options(options)
{
    setObjectName(u"webdavBrowserPage"_qs);
    // Read before the folder is moved into the controller, after which the optional's value is no
    // longer usable.
    const bool subFolder = folder.has_value();
    // Being a child of the page, the controller dies with it, which is what ends its pending
    // coroutines early.
    m_controller = new WebDavBrowserController(appState, std::move(server), std::move(folder), options, this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_bar = new AppBar(m_controller->title());
    // The root page gets no back button; leaving it goes through the switch-server action.
    if (subFolder) {
        m_bar->setLeading(appBarBackButton(this, u"返回"_qs, u"webdavBack"_qs));
    }
    m_leave = appBarButton(u"logout", u"切换服务器"_qs, u"webdavLeaveServer"_qs);
    connect(m_leave, &QToolButton::clicked, this, [this] { startGuarded(m_appState.serverSessions().leaveServer()); });
    m_refresh = appBarButton(u"refresh", u"刷新"_qs, u"webdavRefresh"_qs);
    connect(m_refresh, &QToolButton::clicked, this, [this] { startGuarded(m_controller->load()); });
    m_bar->addAction(m_leave);
    m_bar->addAction(m_refresh);
    outer->addWidget(new GlassAppBar(m_bar, appState.settings().enableBlurEffects));

    auto *body = new QWidget;
    m_stack = new QStackedLayout(body);
    m_spinner = PlaybackBusySpinner::centred();
    m_stack->addWidget(m_spinner);
    m_message = new QLabel;
    m_message->setObjectName(u"webdavMessage"_qs);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    // Error text can carry words from the server, so it must not be read as rich text.
    m_message->setTextFormat(Qt::PlainText);
    m_stack->addWidget(m_message);
    m_list = new QListWidget;
    m_list->setObjectName(u"webdavEntries"_qs);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSpacing(3); // 6 between cards
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    // Rows are painted from their data, and of one height, so only the rows in view cost.
    m_list->setUniformItemSizes(true);
    m_list->setItemDelegate(new WebDavEntryDelegate(m_list));
    m_list->setStyleSheet(u"QListWidget{background:transparent;}"_qs);
    m_list->viewport()->setAutoFillBackground(false);
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) { activateRow(m_list->row(item)); });
    // Covers activation from the keyboard as well as the click above.
    connect(m_list, &QListWidget::itemActivated, this,
            [this](QListWidgetItem *item) { activateRow(m_list->row(item)); });
    m_stack->addWidget(m_list);
    m_pull = new PullToRefresh(m_list);
    connect(m_pull, &PullToRefresh::refreshRequested, this, [this] {
        // The refresh button is disabled during a load, but the pull gesture is not, so it needs
        // its own test against a second request.
        if (!m_controller->loading())
            startGuarded(m_controller->load());
    });
    outer->addWidget(body, 1);

    connect(m_controller, &WebDavBrowserController::changed, this, &WebDavBrowserPage::render);
    connect(m_controller, &WebDavBrowserController::folderRequested, this, [this](const QUrl &folder) {
        // The page is created only when there is a navigator to take it. The coroutine lambda
        // captures nothing and receives its values as parameters, because the closure is a
        // temporary and would be gone after the first suspension, while parameters live in the
        // coroutine's frame.
        if (Navigator *nav = navigator())
            startGuarded([](QPointer<Navigator> nav, QWidget *page) -> QCoro::Task<> {
                co_await nav->open(page);
            }(nav, new WebDavBrowserPage(m_appState, m_controller->server(), folder, m_options)));
    });
    // The controller starts out as loading, so this first call shows the spinner even though
    // load() waits for the page to be shown.
    render();
}

QString WebDavBrowserPage::title() const
{
    return m_bar->title();
}

Navigator *WebDavBrowserPage::navigator() const
{
    return enclosingNavigator(parentWidget());
}

// Loads on the first show only, so coming back from a sub-folder or the player keeps the listing
// without a new request.
void WebDavBrowserPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_started) {
        m_started = true;
        startGuarded(m_controller->load());
    }
}

// Row numbers index the controller's entries directly, which holds because render() adds one item
// per entry in the same order. A row of -1, as for an item not in the list, is ignored.
void WebDavBrowserPage::activateRow(int row)
{
    const QList<WebDavEntry> &entries = m_controller->entries();
    if (row < 0 || row >= entries.size())
        return;
    QPointer<WebDavBrowserPage> self(this);
    // The entry is passed by value, since a reload may replace the controller's list while the
    // proxy is registering files.
    startGuarded([](QPointer<WebDavBrowserPage> self, WebDavEntry entry) -> QCoro::Task<> {
        QCoro::Task<std::optional<LocalPlaybackHandoff>> opening = self->m_controller->openEntry(entry);
        const std::optional<LocalPlaybackHandoff> handoff = co_await std::move(opening);
        // Stops if the page was closed meanwhile, or if the entry was a folder, for which
        // openEntry() returns no hand-off.
        if (!self || !handoff)
            co_return;
        // The player takes the whole window; sub-folders stack inside the browser's own navigator.
        Navigator *nav = rootNavigatorKey().current ? rootNavigatorKey().current.data() : self->navigator();
        if (!nav)
            co_return;
        QCoro::Task<QVariant> playing = PlayerScreen::openHandoff(*nav, self->m_appState, *handoff);
        co_await std::move(playing);
    }(self, entries.at(row)));
}

// Loading takes precedence over an error, and an error over the list. The first two cases return
// early and leave the old rows in the hidden list untouched.
void WebDavBrowserPage::render()
{
    m_bar->setTitle(m_controller->title());
    m_bar->setAccessibleName(m_controller->title());
    m_refresh->setEnabled(!m_controller->loading());
    if (m_controller->loading()) {
        m_stack->setCurrentWidget(m_spinner);
        return;
    }
    if (const auto &error = m_controller->error()) {
        m_message->setText(*error);
        m_stack->setCurrentWidget(m_message);
        return;
    }
    m_list->clear();
    // Keep the controller's order and skip nothing here, or activateRow() would open a different
    // entry from the one tapped.
    for (const WebDavEntry &entry : m_controller->entries()) {
        auto *item = new QListWidgetItem(entry.name);
        item->setData(WebDavEntryDelegate::uriRole, entry.uri);
        item->setData(WebDavEntryDelegate::subtitleRole, WebDavBrowserController::subtitle(entry));
        item->setData(WebDavEntryDelegate::isDirRole, entry.isDir);
        m_list->addItem(item);
    }
    m_stack->setCurrentWidget(m_list);
}

} // namespace tavimo
