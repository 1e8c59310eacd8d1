/*
 * Shows the routes of one server in a bottom sheet and runs what the user does with them. The
 * static open() builds the sheet, starts the controller and waits until the sheet closes. The
 * controller holds the routes; the sheet keeps only widgets and rebuilds its list from rows()
 * whenever the controller signals a change. Each user action is a coroutine that finds its row by
 * address, asks in a dialog where needed, checks that the sheet still exists, and only then calls
 * the controller. Saved servers get remark, edit and delete buttons on the rows, while the active
 * server offers deletion by long press.
 */
#include "app/desktop_ui/actions/desktop_route_manager_sheet.h"

#include "app/desktop_ui/actions/desktop_server_action_dialogs.h"
#include "core/guarded_task.h"
#include "state/app_state.h"
#include "ui/app_theme.h"
#include "ui/components/material_icons.h"
#include "ui/components/theme_follower.h"
#include "ui/desktop_theme_extension.h"
#include "ui/components/exec_dialog.h"

#include <QContextMenuEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavimo {

namespace {

// One route row: a click chooses it; a long press (or the context menu on a desktop) asks to
// delete it where that is offered.
class RouteRow : public QFrame
{
public:
    // Both callbacks may stay empty. A row without onLongPress ignores the context menu, and
    // holding it for 500 ms or longer still cancels the click.
    std::function<void()> onClick;
    std::function<void()> onLongPress;

    explicit RouteRow(QWidget *parent)
        : QFrame(parent)
    {
        setCursor(Qt::PointingHandCursor);
        // Single shot, so one press asks at most once, and an inactive timer at release means that
        // the hold time has run out.
        m_hold.setSingleShot(true);
        m_hold.setInterval(500);
        QObject::connect(&m_hold, &QTimer::timeout, this, [this] {
            // Set before the callback, so the release that ends this press is not taken for a
            // click as well.
            m_held = true;
            if (onLongPress)
                onLongPress();
        });
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        // Only the left button starts the hold; the right button reaches the same action through
        // contextMenuEvent.
        if (event->button() == Qt::LeftButton) {
            m_held = false;
            m_hold.start();
        }
        QFrame::mousePressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Read before stop(), which would make the timer inactive in every case. A release after
        // 200 ms finds it running and counts as a click; after 700 ms it has fired and the click
        // is dropped. A release with no press before it is dropped too.
        const bool wasHeld = m_held || !m_hold.isActive();
        m_hold.stop();
        // A release outside the row cancels the click. The row is used again after onClick, so
        // whatever the click triggers must not delete it at once; rebuild() keeps to this with
        // deleteLater().
        if (event->button() == Qt::LeftButton && !wasHeld && rect().contains(event->position().toPoint()) && onClick)
            onClick();
        QFrame::mouseReleaseEvent(event);
    }
    void contextMenuEvent(QContextMenuEvent *event) override
    {
        if (onLongPress) {
            onLongPress();
            event->accept();
        }
    }

private:
    QTimer m_hold;
    bool m_held = false;
};

// The button shows only an icon, so the tip also serves as its accessible name. The object name is
// not visible to the user.
QToolButton *iconButton(QStringView icon, const QString &tip, const QString &name, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    MaterialIcons::set(button, icon);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setObjectName(name);
    button->setAutoRaise(true);
    return button;
}

// The sheets stand on the desktop palette's surface, nearly opaque.
constexpr double routeSheetAlphaDark = 0.95;
constexpr double routeSheetAlphaLight = 0.98;

} // namespace

// The palette is looked up on the parent when there is one and on the sheet itself otherwise. The
// surface gets alpha 0.95 in a dark theme and 0.98 in a light one.
QColor DesktopRouteManagerSheet::surfaceColor(const AppTheme &theme) const
{
    const DesktopThemeExtension &palette = DesktopThemeExtension::of(parentWidget() ? parentWidget() : this);
    return desktopAlpha(palette.surface, theme.isDark() ? routeSheetAlphaDark : routeSheetAlphaLight);
}

// The controller is a Qt child of the sheet and goes away with it. AppState is held by reference
// and must outlive both.
DesktopRouteManagerSheet::DesktopRouteManagerSheet(AppState &appState, std::optional<QString> serverId,
                                                   DesktopWorkspaceHooks hooks, QWidget *parent)
    : BottomSheet(parent)
    , m_appState(appState)
    , m_controller(new DesktopRouteManagerController(appState, std::move(serverId), std::move(hooks), this))
{
    setObjectName(QStringLiteral("routeManagerSheet"));
    auto *header = new QHBoxLayout;
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("routeManagerTitle"));
    QFont font = m_title->font();
    font.setPixelSize(18);
    font.setBold(true);
    m_title->setFont(font);
    header->addWidget(m_title, 1);
    // The tooltips of both buttons are set once here; the title, error and empty text are set
    // again by rebuild().
    m_add = iconButton(u"add", m_controller->addTooltip(), QStringLiteral("addRouteButton"), this);
    m_refresh = iconButton(u"refresh", m_controller->pick(u"Refresh"_qs, u"刷新"_qs),
                           QStringLiteral("refreshRoutesButton"), this);
    header->addWidget(m_add);
    header->addWidget(m_refresh);
    body()->addLayout(header);

    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("routeErrorLine"));
    QFont small = m_error->font();
    small.setPixelSize(12);
    m_error->setFont(small);
    // Only the text colour of the label's own palette is replaced. This red is fixed, unlike the
    // row colours, which go through followThemeColor.
    QPalette errorPalette = m_error->palette();
    errorPalette.setColor(QPalette::WindowText, QColor(0xE5, 0x39, 0x35));
    m_error->setPalette(errorPalette);
    body()->addWidget(m_error);

    m_empty = new QLabel(this);
    m_empty->setObjectName(QStringLiteral("routeEmptyText"));
    m_empty->setWordWrap(true);
    body()->addWidget(m_empty);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("routeList"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_list = new QWidget(scroll);
    // The layout is in place before setWidget, as QScrollArea needs it to size and show its
    // content. Margins and spacing are zero because each row brings its own margins and the
    // dividers are placed by hand.
    m_rows = new QVBoxLayout(m_list);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    scroll->setWidget(m_list);
    // setWidget gives the list the window's fill: the rows stand on the sheet's own surface.
    m_list->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    // The list takes the height that the header and the labels leave over.
    body()->addWidget(scroll, 1);

    // A clicked handler cannot await, so the task is handed to startGuarded.
    connect(m_add, &QToolButton::clicked, this, [this] { startGuarded(addRoute()); });
    connect(m_refresh, &QToolButton::clicked, this, [this] { startGuarded(m_controller->refresh()); });
    connect(m_controller, &DesktopRouteManagerController::changed, this, &DesktopRouteManagerSheet::rebuild);
    // The first fill is done directly, since no change signal has come yet; it also sets which
    // labels are visible.
    rebuild();
}

// Read from the settings on each call, so a dialog opened later uses the language set by then.
DesktopUiLanguage DesktopRouteManagerSheet::language() const
{
    return desktopUiLanguageFromCode(m_appState.settings().desktopUiLanguage);
}

QCoro::Task<> DesktopRouteManagerSheet::open(QWidget *parent, AppState &appState, std::optional<QString> serverId,
                                             DesktopWorkspaceHooks hooks)
{
    // A saved server that no longer exists opens no sheet. No id at all means the active server
    // and passes this check.
    if (serverId && !appState.serverById(*serverId))
        co_return;
    // The parent owns the sheet and may destroy it while this coroutine waits, hence the guarded
    // pointer.
    QPointer<DesktopRouteManagerSheet> sheet = new DesktopRouteManagerSheet(appState, serverId, hooks, parent);
    // Closing must not delete the sheet, because it is released below, after execDialog has
    // finished with it.
    sheet->setAttribute(Qt::WA_DeleteOnClose, false);
    // Must come before the wait: the code after co_await runs only once the sheet has closed.
    sheet->controller()->start();
    QCoro::Task<int> showing = execDialog(sheet);
    co_await std::move(showing);
    if (sheet)
        sheet->deleteLater();
}

// Buttons remember an address, not a row, because the routes can change between drawing and
// clicking. Returns a copy of the first match, which stays valid across a co_await, or none when
// the route has gone.
std::optional<DesktopRouteManagerController::Row> DesktopRouteManagerSheet::rowOf(const QString &url) const
{
    for (const DesktopRouteManagerController::Row &row : m_controller->rows())
        if (row.url == url)
            return row;
    return std::nullopt;
}

// Throws away all rows and draws the current state afresh, so nothing may keep a pointer to a row
// widget between two calls.
void DesktopRouteManagerSheet::rebuild()
{
    const bool perServer = !m_controller->forActiveServer();
    m_title->setText(m_controller->title());
    m_refresh->setEnabled(m_controller->refreshEnabled());
    MaterialIcons::set(m_refresh, m_controller->fetching() ? u"hourglass_empty" : u"refresh");
    // Rows go later: a rebuild can come from inside a row's own click.
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        if (QWidget *old = item->widget()) {
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
    // With the server gone, only the title and this message remain. The old rows were already
    // removed above, so returning early leaves none behind.
    if (m_controller->serverGone()) {
        m_add->hide();
        m_refresh->hide();
        m_error->hide();
        m_empty->setText(m_controller->pick(u"Server not found"_qs, u"服务器不存在或已被删除"_qs));
        m_empty->show();
        m_list->hide();
        return;
    }
    const QString error = m_controller->errorText();
    m_error->setText(error);
    // Shown for a saved server only, and not for a text made of spaces alone.
    m_error->setVisible(perServer && !error.trimmed().isEmpty());
    m_empty->setText(m_controller->emptyText());
    m_empty->setVisible(m_controller->showsEmptyText());
    const QList<DesktopRouteManagerController::Row> rows = m_controller->rows();
    m_list->setVisible(!rows.isEmpty());
    // Dividers go before every row but the first, so three routes give two dividers.
    bool first = true;
    for (const DesktopRouteManagerController::Row &row : rows) {
        if (!first) {
            auto *divider = new QFrame(m_list);
            divider->setFrameShape(QFrame::HLine);
            divider->setFrameShadow(QFrame::Plain);
            divider->setFixedHeight(1);
            // A hairline of the palette's border, not a full-strength rule between the rows.
            followThemeColor(divider, {QPalette::WindowText},
                             [](const QWidget *w) { return DesktopThemeExtension::of(w).border; });
            m_rows->addWidget(divider);
        }
        first = false;
        auto *widget = new RouteRow(m_list);
        widget->setObjectName(QStringLiteral("routeRow"));
        widget->setProperty("routeUrl", row.url);
        widget->setAccessibleName(row.title);
        auto *line = new QHBoxLayout(widget);
        line->setContentsMargins(12, 6, 8, 6);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *title = new QLabel(widget);
        title->setObjectName(QStringLiteral("routeTitle"));
        // Names and addresses are shown literally, even if they contain something that looks like
        // markup.
        title->setTextFormat(Qt::PlainText);
        title->setText(row.title);
        title->setMinimumWidth(0);
        // With the Ignored policy a long title does not ask for its full width, so it is cut off
        // instead of pushing the buttons out of the row.
        title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        auto *subtitle = new QLabel(widget);
        subtitle->setObjectName(QStringLiteral("routeSubtitle"));
        subtitle->setTextFormat(Qt::PlainText);
        subtitle->setText(row.subtitle);
        subtitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // Secondary, not disabled: the address is what tells two routes apart.
        followThemeColor(subtitle, {QPalette::WindowText},
                         [](const QWidget *w) { return DesktopThemeExtension::of(w).textSecondary; });
        texts->addWidget(title);
        texts->addWidget(subtitle);
        line->addLayout(texts, 1);
        // The handlers outlive this loop and its list, so they capture a copy of the address and
        // not the row.
        const QString url = row.url;
        // For a saved server every route can have a remark, but only custom ones get the edit and
        // delete menu.
        if (perServer) {
            QToolButton *remark = iconButton(u"edit", m_controller->pick(u"Edit remark"_qs, u"修改备注"_qs),
                                             QStringLiteral("routeRemarkButton"), widget);
            connect(remark, &QToolButton::clicked, this, [this, url] { startGuarded(editRouteRemark(url)); });
            line->addWidget(remark);
            if (row.isCustom) {
                QToolButton *more = iconButton(u"more_vert", m_controller->pick(u"More"_qs, u"更多"_qs),
                                               QStringLiteral("routeMoreButton"), widget);
                // The menu belongs to the button and is deleted together with the row.
                auto *menu = new QMenu(more);
                connect(menu->addAction(m_controller->pick(u"Edit"_qs, u"编辑"_qs)), &QAction::triggered, this,
                        [this, url] { startGuarded(editCustomRoute(url)); });
                connect(menu->addAction(m_controller->pick(u"Delete"_qs, u"删除"_qs)), &QAction::triggered, this,
                        [this, url] { startGuarded(deleteCustomRoute(url)); });
                more->setMenu(menu);
                more->setPopupMode(QToolButton::InstantPopup);
                line->addWidget(more);
            }
        } else if (row.isCustom) {
            // The active server's rows have no buttons, so a custom route is deleted by long press
            // or context menu, and the other routes offer nothing.
            widget->onLongPress = [this, url] { startGuarded(deleteCustomRoute(url)); };
        }
        if (row.current) {
            auto *check = new QLabel(widget);
            MaterialIcons::set(check, u"check");
            check->setObjectName(QStringLiteral("routeCurrentMark"));
            followThemeColor(check, {QPalette::WindowText},
                             [](const QWidget *w) { return DesktopThemeExtension::of(w).accent; });
            line->addWidget(check);
        }
        widget->onClick = [this, url] { startGuarded(chooseRoute(url)); };
        m_rows->addWidget(widget);
    }
    // Keeps a short list at the top instead of spreading the rows over the height.
    m_rows->addStretch(1);
}

// The address is taken by value so that the coroutine has its own copy, even if the row that
// started it is rebuilt while a dialog is open.
QCoro::Task<> DesktopRouteManagerSheet::chooseRoute(QString url)
{
    QPointer<DesktopRouteManagerSheet> self(this);
    const std::optional<DesktopRouteManagerController::Row> row = rowOf(url);
    // The question is asked only when switching to such a route. Picking the one in use again, or
    // an address that is no longer listed, goes straight to the controller.
    if (row && row->plainHttpServerRoute && !row->current) {
        // The token would go to this address unencrypted.
        const DesktopUiLanguage lang = language();
        const QString title = DesktopUiLanguageX::pick(lang, u"Unencrypted route"_qs, u"未加密线路"_qs);
        const QString text = DesktopUiLanguageX::pick(
            lang, u"This route uses plain http: your sign-in token would be sent unencrypted to " + url + u".",
            u"该线路使用未加密的 http：登录令牌将以明文发送到 " + url + u"。");
        const QString proceed = DesktopUiLanguageX::pick(lang, u"Switch anyway"_qs, u"仍然切换"_qs);
        QCoro::Task<std::optional<bool>> asking =
            DesktopServerActionDialogs::confirm(this, lang, title, text, proceed);
        const std::optional<bool> confirmed = co_await std::move(asking);
        // The answer can be yes, no or none; anything but a clear yes leaves the route as it is.
        if (!self || confirmed != true)
            co_return;
    }
    QCoro::Task<bool> choosing = m_controller->choose(url);
    const bool close = co_await std::move(choosing);
    // The controller decides whether the sheet closes. The sheet may have been destroyed during
    // the switch, so self is tested first.
    if (self && close)
        accept();
}

QCoro::Task<> DesktopRouteManagerSheet::addRoute()
{
    QPointer<DesktopRouteManagerSheet> self(this);
    const DesktopUiLanguage lang = language();
    const QString title = DesktopUiLanguageX::pick(lang, u"Add custom route"_qs, u"添加自定义线路"_qs);
    const DesktopServerActionDialogs::RouteDraft empty;
    QCoro::Task<std::optional<DesktopServerActionDialogs::RouteDraft>> asking =
        DesktopServerActionDialogs::editRoute(this, lang, title, empty, m_controller->forActiveServer());
    const std::optional<DesktopServerActionDialogs::RouteDraft> draft = co_await std::move(asking);
    if (!self || !draft)
        co_return;
    // The sheet does not add a row itself; the list is redrawn when the controller emits
    // changed().
    QCoro::Task<> adding = m_controller->addRoute(draft->name, draft->url, draft->remark);
    co_await std::move(adding);
}

QCoro::Task<> DesktopRouteManagerSheet::editRouteRemark(QString url)
{
    QPointer<DesktopRouteManagerSheet> self(this);
    const std::optional<DesktopRouteManagerController::Row> row = rowOf(url);
    // A route that is no longer listed starts with an empty remark instead of ending the action,
    // unlike editing or deleting it.
    const QString initial = row ? row->remark : QString();
    QCoro::Task<std::optional<QString>> asking = DesktopServerActionDialogs::editRouteRemark(this, language(), initial);
    const std::optional<QString> text = co_await std::move(asking);
    // This tests whether there was an answer, not whether it has text: an empty remark is passed
    // on.
    if (!self || !text)
        co_return;
    QCoro::Task<> saving = m_controller->setRemark(url, *text);
    co_await std::move(saving);
}

QCoro::Task<> DesktopRouteManagerSheet::editCustomRoute(QString url)
{
    QPointer<DesktopRouteManagerSheet> self(this);
    const std::optional<DesktopRouteManagerController::Row> row = rowOf(url);
    if (!row)
        co_return;
    const DesktopUiLanguage lang = language();
    const QString title = DesktopUiLanguageX::pick(lang, u"Edit custom route"_qs, u"编辑自定义线路"_qs);
    const DesktopServerActionDialogs::RouteDraft initial{row->name, row->url, row->remark};
    QCoro::Task<std::optional<DesktopServerActionDialogs::RouteDraft>> asking =
        DesktopServerActionDialogs::editRoute(this, lang, title, initial, false);
    const std::optional<DesktopServerActionDialogs::RouteDraft> draft = co_await std::move(asking);
    if (!self || !draft)
        co_return;
    // The captured address says which route to change, while the draft may carry a new address for
    // it.
    QCoro::Task<> editing = m_controller->editRoute(url, draft->name, draft->url, draft->remark);
    co_await std::move(editing);
}

QCoro::Task<> DesktopRouteManagerSheet::deleteCustomRoute(QString url)
{
    QPointer<DesktopRouteManagerSheet> self(this);
    const std::optional<DesktopRouteManagerController::Row> row = rowOf(url);
    if (!row)
        co_return;
    const DesktopUiLanguage lang = language();
    const QString title = DesktopUiLanguageX::pick(lang, u"Delete route?"_qs, u"删除线路？"_qs);
    // For a saved server the question names the route by its title; for the active server the text
    // is general.
    const QString text = m_controller->forActiveServer()
                             ? DesktopUiLanguageX::pick(lang, u"This custom route will be removed."_qs,
                                                        u"将删除该自定义线路。"_qs)
                             : DesktopUiLanguageX::pick(lang, u"This will remove \"" + row->title + u"\".",
                                                        u"将删除“" + row->title + u"”。");
    QCoro::Task<std::optional<bool>> asking = DesktopServerActionDialogs::confirmDelete(this, lang, title, text);
    const std::optional<bool> confirmed = co_await std::move(asking);
    if (!self || confirmed != true)
        co_return;
    QCoro::Task<> removing = m_controller->removeRoute(url);
    co_await std::move(removing);
}

} // namespace tavimo
