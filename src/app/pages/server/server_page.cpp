/*
 * Shows the saved servers as a grid or list and opens the sheets and menus that act on them.
 * build() makes the lasting widgets once, and rebuild() refreshes them and makes the server tiles
 * anew each time the AppState changes. Tile signals carry a server id to the controller, the edit
 * sheet or, in TV mode, a menu served by ServerPageTvActions. Sheets and menus run as coroutines
 * that can outlive the page, so they check that it still exists before using it again. m_openSheet
 * keeps a second sheet from opening over the first.
 */
#include "app/pages/server/server_page.h"

#include "app/pages/local_playback/player_screen.h"
#include "app/pages/server/add_server_sheet.h"
#include "app/pages/server/edit_server_sheet.h"
#include "app/pages/server/local_entry_card.h"
#include "app/pages/server/server_grid_layout.h"
#include "app/pages/server/server_page_icons.h"
#include "app/pages/server/server_page_tv_actions.h"
#include "app/pages/server/server_page_tv_dialogs.h"
#include "app/pages/server/server_text_import_sheet.h"
#include "app/pages/server/server_tile.h"
#include "core/guarded_task.h"
#include "state/app_state.h"
#include "ui/components/exec_dialog.h"
#include "ui/components/snack_bar.h"
#include "ui/navigator.h"
#include "ui/theme_scope.h"
#include "app/theme_sheet.h"
#include "ui/ui_scale_scope.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavimo {

ServerPage::ServerPage(AppState &appState, bool showLocalEntry, QWidget *parent)
    : ServerPage(ServerPageServices::forApp(appState), showLocalEntry, parent)
{
}

// The local entry is dropped in TV mode even when the caller asks for it.
ServerPage::ServerPage(ServerPageServices services, bool showLocalEntry, QWidget *parent)
    : QWidget(parent), m_controller(new ServerPageController(services, this)),
      m_showLocalEntry(showLocalEntry && !services.tvMode)
{
    // Has to come before build(), which tests m_tvActions to choose between layout segments and
    // buttons and to pick the empty text. Later code uses the same pointer as its test for TV
    // mode.
    if (services.tvMode) {
        m_tvActions = new ServerPageTvActions(services, this);
        m_tvActions->pageShown = [this] { return isVisible(); };
        connect(m_tvActions, &ServerPageTvActions::snackRequested, this,
                [this](const QString &text) { SnackBar::show(this, text); });
    }
    setObjectName(u"serverPage"_qs);
    // build() creates the widgets that rebuild() writes to, so it precedes both the AppState
    // connection and the first rebuild().
    build();
    connect(m_controller, &ServerPageController::snackRequested, this,
            [this](const QString &text) { SnackBar::show(this, text); });
    connect(&m_controller->appState(), &AppState::changed, this, &ServerPage::rebuild);
    rebuild();
}

// Does nothing when no navigator encloses the page. The pushed task is handed to the small
// coroutine as a parameter, so it is kept in the coroutine's own frame; a capture would vanish
// with the temporary lambda. The wrapper also drops the returned QVariant, which nothing here
// needs.
void ServerPage::openLocalPlayer()
{
    if (Navigator *navigator = enclosingNavigator(parentWidget()))
        startGuarded([](QCoro::Task<QVariant> pushed) -> QCoro::Task<> { co_await std::move(pushed); }(
            navigator->open(new PlayerScreen(m_controller->appState(), false))));
}

void ServerPage::build()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(m_scroll);

    // Made without a parent; setWidget() at the end of the method passes it to the scroll area,
    // which then owns it.
    auto *page = new QWidget;
    page->setAutoFillBackground(false);
    m_content = new QVBoxLayout(page);
    m_content->setContentsMargins(16, 12, 16, 16);
    m_content->setSpacing(10);

    auto *header = new QHBoxLayout;
    header->setSpacing(4);
    auto *title = new QLabel(u"服务器"_qs, page);
    title->setObjectName(u"serverPageTitle"_qs);
    QFont titleFont = title->font();
    titleFont.setPixelSize(24);
    titleFont.setBold(true);
    title->setFont(titleFont);
    header->addWidget(title, 1);
    const auto headerButton = [page](const QString &name) {
        auto *button = new QToolButton(page);
        button->setObjectName(name);
        button->setAutoRaise(true);
        button->setIconSize(QSize(22, 22));
        button->setFixedSize(38, 38);
        return button;
    };
    m_layoutButton = headerButton(u"layoutSwitch"_qs);
    m_themeButton = headerButton(u"themeButton"_qs);
    m_themeButton->setToolTip(u"主题"_qs);
    m_addButton = headerButton(u"addServerButton"_qs);
    m_addButton->setToolTip(u"添加服务器"_qs);
    if (m_tvActions) {
        // Two segments instead of the layout button; no theme button.
        const auto segment = [page, header](const QString &name, const QString &text, ServerPageGlyph glyph) {
            auto *button = new QToolButton(page);
            button->setObjectName(name);
            button->setCheckable(true);
            button->setText(text);
            setServerPageIcon(button, glyph);
            button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            header->addWidget(button);
            return button;
        };
        m_gridSegment = segment(u"gridSegment"_qs, u"矩形"_qs, ServerPageGlyph::Grid);
        m_listSegment = segment(u"listSegment"_qs, u"条形"_qs, ServerPageGlyph::List);
        const auto choose = [this](ServerListLayout layout) {
            // A checkable button flips itself on a click, so clicking the segment already in force
            // would uncheck it. Nothing is saved in that case, but the rebuild() below still runs
            // and sets both segments from the controller's layout again.
            if (m_controller->layout() != layout)
                startGuarded(m_controller->appState().appearanceSettings().setServerListLayout(layout));
            rebuild();
        };
        connect(m_gridSegment, &QToolButton::clicked, this, [choose] { choose(ServerListLayout::Grid); });
        connect(m_listSegment, &QToolButton::clicked, this, [choose] { choose(ServerListLayout::List); });
        // Hidden rather than left out, because rebuild() updates both buttons in either mode. They
        // are in no layout here.
        m_layoutButton->hide();
        m_themeButton->hide();
    } else {
        header->addWidget(m_layoutButton);
        header->addWidget(m_themeButton);
    }
    header->addWidget(m_addButton);
    m_content->addLayout(header);

    m_progress = new QProgressBar(page);
    // An empty range turns the bar into a busy indicator without a percentage; rebuild() shows it
    // while actions are disabled.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(3);
    m_content->addWidget(m_progress);

    if (m_showLocalEntry) {
        auto *entry = new LocalEntryCard(page);
        connect(entry, &QAbstractButton::clicked, this, &ServerPage::openLocalPlayer);
        m_localEntry = entry;
        m_content->addWidget(entry);
    }

    m_empty = new QLabel((m_tvActions ? ServerPageTvActions::emptyText : ServerPageController::emptyText).toString(), page);
    m_empty->setObjectName(u"serverPageEmpty"_qs);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    // Takes the spare height while there are no servers, which centres the text in the rest of the
    // page.
    m_content->addWidget(m_empty, 1);
    // Once the empty text is hidden, this spacer takes up the spare height, so the tiles stay at
    // the top instead of spreading out.
    m_content->addStretch(0);
    m_scroll->setWidget(page);

    connect(m_layoutButton, &QToolButton::clicked, this, [this] { startGuarded(m_controller->toggleLayout()); });
    connect(m_addButton, &QToolButton::clicked, this, [this] { startGuarded(showAddServerSheet()); });
    connect(m_themeButton, &QToolButton::clicked, this, [this] {
        AppState &state = m_controller->appState();
        // The last three entries are functions rather than values, so the theme sheet can read the
        // current settings again after a change. They capture the AppState and not the page.
        ThemeSheetBindings bindings{
            [&state](ThemeMode mode) { return state.appearanceSettings().setThemeMode(mode); },
            [&state](UiTemplate t) { return state.appearanceSettings().setUiTemplate(t); },
            [&state](bool on) { return state.appearanceSettings().setUseDynamicColor(on); },
            [&state] { return state.settings().themeMode; },
            [&state] { return state.settings().uiTemplate; },
            [&state] { return state.settings().useDynamicColor; }};
        startGuarded(showThemeSheet(this, state, bindings));
    });
}

// Returns null for an unknown id. The tile is valid only until the next rebuild(), which replaces
// them all, so callers should look it up again rather than keep it.
ServerTile *ServerPage::tileFor(const QString &serverId) const
{
    for (ServerTile *tile : m_tiles)
        if (tile->serverId() == serverId)
            return tile;
    return nullptr;
}

// Updates the header in place but throws the tiles away and makes new ones from the controller's
// current list. Keyboard focus would be lost with the old tiles, so it is carried over by server
// id.
void ServerPage::rebuild()
{
    const bool enabled = m_controller->actionsEnabled();
    const bool grid = m_controller->layout() == ServerListLayout::Grid;
    // The icon and tooltip name the layout a click leads to, not the current one.
    setServerPageIcon(m_layoutButton, grid ? ServerPageGlyph::List : ServerPageGlyph::Grid);
    m_layoutButton->setToolTip(grid ? u"条状显示"_qs : u"网格显示"_qs);
    m_layoutButton->setEnabled(enabled);
    if (m_tvActions) {
        m_gridSegment->setChecked(grid);
        m_listSegment->setChecked(!grid);
        m_gridSegment->setEnabled(enabled);
        m_listSegment->setEnabled(enabled);
    }
    setServerPageIcon(m_themeButton, ServerPageGlyph::Palette);
    setServerPageIcon(m_addButton, ServerPageGlyph::Plus);
    m_addButton->setEnabled(enabled);
    m_progress->setVisible(!enabled);
    if (m_localEntry)
        m_localEntry->setEnabled(enabled);

    // Read before the old tiles go. An id is kept because the tile itself is about to be replaced.
    QString focusedId;
    for (ServerTile *tile : m_tiles)
        if (tile->hasFocus())
            focusedId = tile->serverId();
    if (m_servers) {
        m_content->removeWidget(m_servers);
        // Deferred deletion lets a tile whose own signal led to this rebuild() finish its handler
        // first.
        m_servers->deleteLater();
        m_servers = nullptr;
    }
    // The old tiles are children of the widget just discarded, so their pointers must not be kept.
    m_tiles.clear();

    const QList<ServerProfile> servers = m_controller->servers();
    m_empty->setVisible(servers.isEmpty());
    if (!servers.isEmpty()) {
        // Made inside the page, so the tiles find the theme in force while they are built.
        m_servers = new QWidget(m_scroll->widget());
        m_servers->setObjectName(grid ? u"serverGrid"_qs : u"serverList"_qs);
        QLayout *layout;
        if (grid) {
            // The tile limit grows with the interface scale: at a scale of 1.5 tiles may become
            // half as wide again before another column is added.
            layout = new ServerGridLayout(maxTileWidth * uiScale(this), tileAspect, 8, m_servers);
        } else {
            auto *column = new QVBoxLayout(m_servers);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(10);
            layout = column;
        }
        for (const ServerProfile &profile : servers) {
            // Only TV mode supplies its own subtitle; an empty optional leaves the wording to the
            // controller.
            const std::optional<QString> subtitle =
                m_tvActions ? std::optional<QString>(m_tvActions->subtitleOf(profile)) : std::nullopt;
            auto *tile = new ServerTile(grid ? ServerTile::Shape::Card : ServerTile::Shape::Row, profile,
                                        m_controller->isActive(profile),
                                        ServerPageController::subtitleOf(profile, subtitle), enabled, m_servers);
            // Copied for the handlers, since profile refers into a local list that is gone by the
            // time a tile is tapped.
            const QString id = profile.id;
            connect(tile, &ServerTile::tapped, this, [this, id] { startGuarded(m_controller->tapServer(id)); });
            connect(tile, &ServerTile::longPressed, this, [this, id] {
                startGuarded(m_tvActions ? showTvServerMenu(id) : showEditServerSheet(id));
            });
            layout->addWidget(tile);
            m_tiles.append(tile);
            // On TV the active server takes the initial focus.
            if (id == focusedId || (m_tvActions && focusedId.isEmpty() && m_controller->isActive(profile)))
                tile->setFocus();
        }
        // Above the empty text's place, which is hidden now.
        m_content->insertWidget(m_content->indexOf(m_empty), m_servers);
    }
    // Sent after the new tiles are in place, so a listener can already find them with tileFor().
    emit rebuilt();
}

// Runs the add sheet and, if the user asks for bulk import there, closes it and opens the import
// sheet after a short pause. It returns at once while actions are disabled or another sheet is
// open.
QCoro::Task<> ServerPage::showAddServerSheet()
{
    if (!m_controller->actionsEnabled() || m_openSheet)
        co_return;
    QPointer<ServerPage> self(this);
    auto *sheet = new AddServerSheet(m_controller->services(), this);
    m_openSheet = sheet;
    // Lives in the coroutine's frame, so the reference captured below holds while the coroutine
    // waits for the sheet.
    bool bulkImport = false;
    connect(sheet, &AddServerSheet::bulkImportRequested, this, [&bulkImport, sheet] {
        // Rejecting the sheet ends the wait on execDialog(); the flag, set first, tells this apart
        // from an ordinary cancel.
        bulkImport = true;
        sheet->reject();
    });
    emit sheetOpened(sheet);
    auto awaited1 = execDialog(sheet);
    co_await std::move(awaited1);
    // The sheet is a child of the page and is destroyed with it, so this test must come before the
    // sheet is touched.
    if (!self)
        co_return;
    sheet->deleteLater();
    if (!bulkImport)
        co_return;
    Clock &clock = *m_controller->services().clock;
    auto pause = clock.sleep(std::chrono::milliseconds(bulkImportDelayMs));
    co_await std::move(pause);
    // During the pause the page may have been destroyed or the user may have gone elsewhere; in
    // both cases the import sheet stays closed.
    if (!self || !isVisible())
        co_return;
    auto awaited2 = showBulkImportSheet();
    co_await std::move(awaited2);
}

// The id is taken by value because a reference could dangle once the coroutine suspends. An id
// that no longer names a server ends the call quietly.
QCoro::Task<> ServerPage::showEditServerSheet(QString serverId)
{
    const std::optional<ServerProfile> profile = m_controller->appState().serverById(serverId);
    if (!profile || m_openSheet)
        co_return;
    auto *sheet = new EditServerSheet(m_controller->services(), *profile, this);
    m_openSheet = sheet;
    emit sheetOpened(sheet);
    // After the wait only the sheet is used, not the page, so guarding the sheet is enough: if the
    // page was destroyed, its child sheet went with it and this pointer is null.
    QPointer<EditServerSheet> shown(sheet);
    auto awaited3 = execDialog(sheet);
    co_await std::move(awaited3);
    if (shown)
        shown->deleteLater();
}

// Asks for an action, then runs one case of the same pattern: show a dialog, stop if the page is
// gone or the user gave no answer, then await the matching call on the actions. The profile is a
// copy taken at the start, so the dialogs show the server as it was when the menu opened.
QCoro::Task<> ServerPage::showTvServerMenu(QString serverId)
{
    const std::optional<ServerProfile> profile = m_controller->appState().serverById(serverId);
    if (!m_tvActions || !profile)
        co_return;
    QPointer<ServerPage> self(this);
    ServerPageTvActions *actions = m_tvActions;
    auto menu = ServerPageTvDialogs::showMenu(this, profile->name);
    const std::optional<TvServerMenuAction> action = co_await std::move(menu);
    if (!self || !action)
        co_return;
    // A plain function, not a coroutine: it gathers the routes and returns the dialog's task for
    // the caller to await. Its reference captures hold because it is called only while this
    // coroutine's frame exists. Each entry of details belongs to the route at the same index.
    auto pick = [&](QString title) {
        QList<QString> details;
        const QList<ServerPageTvActions::Route> routes = actions->routesOf(*profile);
        for (const auto &route : routes)
            details.append(actions->routeDetail(serverId, route.url));
        return ServerPageTvDialogs::pickRoute(this, title, routes, details, profile->baseUrl);
    };
    switch (*action) {
    case TvServerMenuAction::AddRoute: {
        auto editor = ServerPageTvDialogs::showRouteEditor(this);
        const auto draft = co_await std::move(editor);
        // No draft means the editor was left without a result, so nothing is added.
        if (!self || !draft)
            co_return;
        auto adding = actions->addRoute(serverId, draft->name, draft->url, draft->remark);
        co_await std::move(adding);
        break;
    }
    case TvServerMenuAction::SwitchRoute: {
        auto picking = pick(u"修改线路"_qs);
        const auto url = co_await std::move(picking);
        if (!self || !url)
            co_return;
        auto switching = actions->switchRoute(serverId, *url);
        co_await std::move(switching);
        break;
    }
    case TvServerMenuAction::EditRouteRemark: {
        auto picking = pick(u"选择线路"_qs);
        const auto url = co_await std::move(picking);
        // A blank URL is treated like a cancelled choice, as there is no route to attach a remark
        // to.
        if (!self || !url || url->trimmed().isEmpty())
            co_return;
        // Prefills the input with the stored remark, or with an empty text when the route has
        // none.
        const QString current =
            m_controller->appState().serverEditor().serverDomainRemark(serverId, *url).value_or(QString()).trimmed();
        auto input = ServerPageTvDialogs::showTextInput(this, u"修改线路备注"_qs, u"备注"_qs, u"例如：移动 / 低延迟"_qs,
                                                        current);
        const auto text = co_await std::move(input);
        if (!self || !text)
            co_return;
        auto setting = actions->setRouteRemark(serverId, *url, *text);
        co_await std::move(setting);
        break;
    }
    case TvServerMenuAction::Relogin: {
        // Plex logs in again with a token, the other server types with a user name and password,
        // so each branch has its own dialog and its own call.
        if (profile->serverType == MediaServerType::Plex) {
            auto input = ServerPageTvDialogs::showTextInput(this, u"重新登录"_qs, u"Plex Token"_qs,
                                                            u"从 Plex 授权获取"_qs, QString(), true);
            const auto token = co_await std::move(input);
            if (!self || !token)
                co_return;
            auto relogin = actions->reloginPlex(serverId, *token);
            co_await std::move(relogin);
        } else {
            // Offers the stored user name as the starting value; the password has to come from the
            // user.
            auto input = ServerPageTvDialogs::showRelogin(this, profile->username);
            const auto login = co_await std::move(input);
            if (!self || !login)
                co_return;
            auto relogin = actions->relogin(serverId, login->username, login->password);
            co_await std::move(relogin);
        }
        break;
    }
    case TvServerMenuAction::DeleteServer: {
        auto confirm = ServerPageTvDialogs::confirmDelete(this, profile->name);
        const bool yes = co_await std::move(confirm);
        // Deletion goes ahead only on a clear yes and while the page still exists.
        if (!self || !yes)
            co_return;
        auto removing = actions->deleteServer(serverId);
        co_await std::move(removing);
        break;
    }
    }
}

// Follows the add sheet when bulk import was asked for. It checks m_openSheet itself, because
// another sheet may have been opened during the pause before it.
QCoro::Task<> ServerPage::showBulkImportSheet()
{
    if (m_openSheet)
        co_return;
    auto *sheet = new ServerTextImportSheet(m_controller->services(), this);
    m_openSheet = sheet;
    emit sheetOpened(sheet);
    QPointer<ServerTextImportSheet> shown(sheet);
    auto awaited4 = execDialog(sheet);
    co_await std::move(awaited4);
    // The pointer is null if the sheet was destroyed along with the page during the wait.
    if (shown)
        shown->deleteLater();
}

} // namespace tavimo
