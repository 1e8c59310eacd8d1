/*
 * Shows the form for adding a server and passes what the user does on to an AddServerController,
 * which holds the form's data. build() creates the widgets once, and render() then copies the
 * controller's whole state into them whenever the controller or the application state reports a
 * change. Input goes the other way: widget signals call the controller, whose changed() leads back
 * to render(). The sheet itself keeps only view matters, such as whether the password and the
 * token are readable and which avatar is on display. Login, icon choice and submit are coroutines
 * started through startGuarded().
 */
#include "app/pages/server/add_server_sheet.h"

#include "app/pages/server/progress_ring.h"
#include "app/pages/server/server_page_icons.h"
#include "core/trim_text.h"
#include "ui/components/material_icons.h"
#include "app/pages/server/sheet_field.h"
#include "app/pages/server/sheet_scroll_column.h"
#include "core/app_config.h"
#include "core/guarded_task.h"
#include "state/app_state.h"
#include "ui/components/server_icon_avatar.h"
#include "ui/components/snack_bar.h"
#include "app/server_icon_picker/server_icon_library_sheet.h"
#include "ui/components/theme_follower.h"
#include "ui/theme_scope.h"

#include <QAction>
#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavimo {

using Field = AddServerController::Field;
using PlexAddMode = AddServerController::PlexAddMode;

namespace {

// Starts out empty; apart from the two fixed captions in build(), render() supplies the text. Word
// wrap lets long errors and addresses grow downwards instead of widening the sheet.
QLabel *smallLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    QFont f = label->font();
    f.setPixelSize(12);
    label->setFont(f);
    label->setWordWrap(true);
    return label;
}

// Checkable alone would let several segments be on at once. The button group each segment joins in
// build() makes them exclusive.
QPushButton *segment(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setCheckable(true);
    button->setMinimumHeight(32);
    return button;
}

// The button has no text, so the tooltip doubles as its accessible name. Its icon is set by
// render().
QToolButton *iconButton(const QString &tooltip, const QString &name, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setAutoRaise(true);
    button->setIconSize(QSize(20, 20));
    return button;
}

} // namespace

// The controller is a child of the sheet, so it needs no delete of its own. build() has to run
// before the connections and the first render(), because render() uses the widgets without
// checking them.
AddServerSheet::AddServerSheet(ServerPageServices services, QWidget *parent)
    : BottomSheet(parent), m_controller(new AddServerController(services, this))
{
    setObjectName(u"addServerSheet"_qs);
    applySheetTextColors(this);
    build();
    connect(m_controller, &AddServerController::changed, this, &AddServerSheet::render);
    // Whether the controls are enabled depends on the loading flag of the application state, and
    // the controller emits nothing when that changes.
    connect(&m_controller->appState(), &AppState::changed, this, &AddServerSheet::render);
    connect(m_controller, &AddServerController::closeRequested, this, &AddServerSheet::accept);
    // The message goes onto the parent widget, or onto the sheet when it has no parent.
    connect(m_controller, &AddServerController::snackRequested, this,
            [this](const QString &text) { SnackBar::show(parentWidget() ? parentWidget() : this, text); });
    render();
}

// Covers a sheet deleted without done(). The controller is destroyed only later, with the other
// children, so it is closed here to keep pending work from applying results to a sheet that is
// going away.
AddServerSheet::~AddServerSheet()
{
    m_controller->close();
}

// The controller is closed before the base class acts, so an answer arriving while the sheet goes
// away changes nothing.
void AddServerSheet::done(int result)
{
    m_controller->close();
    BottomSheet::done(result);
}

void AddServerSheet::build()
{
    // The fields go into this scrolling column. place() is called once the column is complete, and
    // the submit button is added after that, directly to the body.
    SheetScrollColumn scroll(this, body());
    QWidget *content = scroll.content();
    QVBoxLayout *column = scroll.column();

    // 1. Title row.
    auto *titleRow = new QHBoxLayout;
    auto *title = new QLabel(u"添加服务器"_qs, content);
    QFont titleFont = title->font();
    titleFont.setPixelSize(20);
    titleFont.setBold(true);
    title->setFont(titleFont);
    titleRow->addWidget(title, 1);
    m_bulkImport = new QToolButton(content);
    m_bulkImport->setObjectName(u"bulkImport"_qs);
    m_bulkImport->setText(u"批量导入"_qs);
    m_bulkImport->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_bulkImport->setAutoRaise(true);
    connect(m_bulkImport, &QToolButton::clicked, this, &AddServerSheet::bulkImportRequested);
    titleRow->addWidget(m_bulkImport);
    column->addLayout(titleRow);

    // 2. Type selector, in the order of the enabled types.
    auto *types = new QHBoxLayout;
    types->setSpacing(0);
    auto *typeGroup = new QButtonGroup(this);
    // Each type gets a button, including those that are switched off, because render() finds a
    // button by int(type). Leaving one out would shift the ones after it, and the list has to
    // follow the order of the enum.
    for (MediaServerType type : allMediaServerTypes) {
        QPushButton *button = segment(label(type), content);
        button->setObjectName(u"typeSegment_"_qs + toId(type));
        m_typeSegments.append(button);
        typeGroup->addButton(button);
        const bool enabledType = AppConfig::current().featureFlags().enabledServerTypes.contains(type);
        // A type that is not enabled is only hidden, so its place in m_typeSegments remains.
        button->setVisible(enabledType);
        types->addWidget(button, 1);
        connect(button, &QPushButton::clicked, this, [this, type] { m_controller->setServerType(type); });
    }
    column->addLayout(types);

    // 3. Plex section.
    m_plexSection = new QWidget(content);
    auto *plex = new QVBoxLayout(m_plexSection);
    plex->setContentsMargins(0, 2, 0, 0);
    plex->setSpacing(8);
    auto *modes = new QHBoxLayout;
    modes->setSpacing(0);
    auto *modeGroup = new QButtonGroup(this);
    // The order must match PlexAddMode, Account as 0 and Manual as 1, since render() compares the
    // position with int(plexMode()).
    for (const auto &[mode, text] : {std::pair{PlexAddMode::Account, u"账号登录（推荐）"_qs},
                                     std::pair{PlexAddMode::Manual, u"手动添加"_qs}}) {
        QPushButton *button = segment(text, m_plexSection);
        m_modeSegments.append(button);
        modeGroup->addButton(button);
        modes->addWidget(button, 1);
        // A plain copy for the lambda, as the structured binding refers to an element of a list
        // that is gone after the loop.
        const PlexAddMode chosen = mode;
        connect(button, &QPushButton::clicked, this, [this, chosen] { m_controller->setPlexMode(chosen); });
    }
    plex->addLayout(modes);
    m_plexAccountBox = new QWidget(m_plexSection);
    auto *account = new QVBoxLayout(m_plexAccountBox);
    account->setContentsMargins(0, 0, 0, 0);
    account->setSpacing(6);
    auto *loginRow = new QHBoxLayout;
    m_plexLogin = new QPushButton(m_plexAccountBox);
    m_plexLogin->setObjectName(u"plexLogin"_qs);
    m_plexLogin->setMinimumHeight(36);
    // The ring is a child of the button but in no layout. render() centres it by hand.
    m_plexLoginRing = new ProgressRing(18, m_plexLogin);
    loginRow->addWidget(m_plexLogin, 1);
    account->addLayout(loginRow);
    // False asks for the full login, which also fetches the account's servers. The button in the
    // token box passes true and gets the token only.
    connect(m_plexLogin, &QPushButton::clicked, this,
            [this] { startGuarded(m_controller->startPlexLogin(false)); });
    m_pinLine = smallLabel(m_plexAccountBox);
    followSchemeColor(m_pinLine, &ColorScheme::onSurfaceVariant);
    m_plexErrorLine = smallLabel(m_plexAccountBox);
    followSchemeColor(m_plexErrorLine, &ColorScheme::error);
    account->addWidget(m_pinLine);
    account->addWidget(m_plexErrorLine);
    m_resourceBox = new QWidget(m_plexAccountBox);
    auto *resources = new QVBoxLayout(m_resourceBox);
    resources->setContentsMargins(0, 0, 0, 0);
    resources->setSpacing(3);
    auto *resourceLabel = smallLabel(m_resourceBox);
    resourceLabel->setText(u"选择 Plex 服务器"_qs);
    m_resourceChoice = new QComboBox(m_resourceBox);
    m_resourceChoice->setObjectName(u"plexServerChoice"_qs);
    m_resourceChoice->setAccessibleName(u"选择 Plex 服务器"_qs);
    m_resourceError = smallLabel(m_resourceBox);
    followSchemeColor(m_resourceError, &ColorScheme::error);
    m_connectionLine = smallLabel(m_resourceBox);
    followSchemeColor(m_connectionLine, &ColorScheme::onSurfaceVariant);
    resources->addWidget(resourceLabel);
    resources->addWidget(m_resourceChoice);
    resources->addWidget(m_resourceError);
    resources->addWidget(m_connectionLine);
    account->addWidget(m_resourceBox);
    // activated reports a choice by the user and not the index changes render() makes while
    // refilling the list. The m_rendering test guards the same boundary.
    connect(m_resourceChoice, &QComboBox::activated, this, [this](int index) {
        if (!m_rendering)
            m_controller->chooseResource(index);
    });
    plex->addWidget(m_plexAccountBox);
    column->addWidget(m_plexSection);

    // 4, 5. Name and remark.
    const QList<std::pair<Field, QString>> labels{
        {Field::Name, u"服务器名称（可选）"_qs}, {Field::Remark, u"备注（可选）"_qs},
        {Field::Address, u"服务器地址"_qs},     {Field::Port, QString()},
        {Field::Account, u"账号"_qs},            {Field::Password, u"密码（可选）"_qs},
        {Field::PlexToken, u"Plex Token"_qs}};
    // m_fields is filled in the order of the Field enum, from Name as 0 to PlexToken as 6, because
    // render() treats position i as Field(i). Two swapped entries would show one field's text in
    // the other. The port's label is empty here since it depends on the scheme and comes from
    // portLabel().
    for (const auto &[field, text] : labels) {
        auto *sheetField = new SheetField(text, content);
        m_fields.append(sheetField);
        const Field which = field;
        // textEdited fires for typing and not for text set by the program. With textChanged, an
        // automatically filled name would come back as a user's edit and block later automatic
        // names.
        connect(sheetField->edit(), &QLineEdit::textEdited, this,
                [this, which](const QString &value) { m_controller->edit(which, value); });
    }
    column->addWidget(field(Field::Name));
    column->addWidget(field(Field::Remark));

    // 6. Icon row.
    m_iconRow = new QWidget(content);
    auto *iconRow = new QHBoxLayout(m_iconRow);
    iconRow->setContentsMargins(0, 0, 0, 0);
    iconRow->setSpacing(10);
    // The avatar is replaced whenever its icon or name changes. The holder of fixed size keeps its
    // place in the row meanwhile.
    m_avatarHolder = new QWidget(m_iconRow);
    m_avatarHolder->setFixedSize(32, 32);
    new QHBoxLayout(m_avatarHolder);
    m_avatarHolder->layout()->setContentsMargins(0, 0, 0, 0);
    iconRow->addWidget(m_avatarHolder);
    auto *iconTexts = new QVBoxLayout;
    iconTexts->setSpacing(0);
    iconTexts->addWidget(new QLabel(u"服务器图标（可选）"_qs, m_iconRow));
    m_iconStatus = smallLabel(m_iconRow);
    followSchemeColor(m_iconStatus, &ColorScheme::onSurfaceVariant);
    iconTexts->addWidget(m_iconStatus);
    iconRow->addLayout(iconTexts, 1);
    m_autoFetch = iconButton(u"自动获取网站信息"_qs, u"autoFetch"_qs, m_iconRow);
    m_pickIcon = iconButton(u"从图标库选择"_qs, u"pickIcon"_qs, m_iconRow);
    m_clearIcon = iconButton(u"清除图标"_qs, u"clearIcon"_qs, m_iconRow);
    iconRow->addWidget(m_autoFetch);
    iconRow->addWidget(m_pickIcon);
    iconRow->addWidget(m_clearIcon);
    connect(m_autoFetch, &QToolButton::clicked, this, [this] { m_controller->forceFetchWebsiteMeta(); });
    // The picker is a second sheet that is awaited, so this goes through a coroutine; the buttons
    // on either side call the controller directly.
    connect(m_pickIcon, &QToolButton::clicked, this, [this] { startGuarded(pickIcon()); });
    connect(m_clearIcon, &QToolButton::clicked, this, [this] { m_controller->clearIcon(); });
    column->addWidget(m_iconRow);

    // 7. Plex token controls (manual mode).
    m_tokenBox = new QWidget(content);
    auto *token = new QVBoxLayout(m_tokenBox);
    token->setContentsMargins(0, 0, 0, 0);
    token->setSpacing(8);
    m_plexTokenLogin = new QPushButton(m_tokenBox);
    m_plexTokenLogin->setObjectName(u"plexTokenLogin"_qs);
    m_plexTokenLogin->setMinimumHeight(36);
    m_plexTokenRing = new ProgressRing(18, m_plexTokenLogin);
    connect(m_plexTokenLogin, &QPushButton::clicked, this,
            [this] { startGuarded(m_controller->startPlexLogin(true)); });
    token->addWidget(m_plexTokenLogin);
    // The layout moves the field into the token box, so hiding the box hides the field too and
    // render() does not handle it separately.
    token->addWidget(field(Field::PlexToken));
    m_tokenEye = field(Field::PlexToken)->edit()->addAction(QIcon(), QLineEdit::TrailingPosition);
    // Whether the token is readable is known to the sheet alone, so no changed() will follow and
    // render() has to be called here.
    connect(m_tokenEye, &QAction::triggered, this, [this] {
        m_tokenShown = !m_tokenShown;
        render();
    });
    column->addWidget(m_tokenBox);

    // 8. Fetch status.
    m_fetchRow = new QWidget(content);
    auto *fetchRow = new QHBoxLayout(m_fetchRow);
    fetchRow->setContentsMargins(0, 0, 0, 0);
    m_fetchRing = new ProgressRing(16, m_fetchRow);
    m_fetchStatus = smallLabel(m_fetchRow);
    followSchemeColor(m_fetchStatus, &ColorScheme::onSurfaceVariant);
    m_fetchStatus->setObjectName(u"fetchStatus"_qs);
    fetchRow->addWidget(m_fetchRing);
    fetchRow->addWidget(m_fetchStatus, 1);
    column->addWidget(m_fetchRow);

    // 9, 10. Protocol, address and port.
    m_addressRow = new QWidget(content);
    auto *addressRow = new QHBoxLayout(m_addressRow);
    addressRow->setContentsMargins(0, 0, 0, 0);
    addressRow->setSpacing(10);
    auto *schemeBox = new QWidget(m_addressRow);
    auto *schemeColumn = new QVBoxLayout(schemeBox);
    schemeColumn->setContentsMargins(0, 0, 0, 0);
    schemeColumn->setSpacing(3);
    auto *schemeLabel = smallLabel(schemeBox);
    schemeLabel->setText(u"协议"_qs);
    m_scheme = new QComboBox(schemeBox);
    m_scheme->setObjectName(u"schemeChoice"_qs);
    m_scheme->setAccessibleName(u"协议"_qs);
    // These texts are data as well: the chosen one goes to setScheme() and render() selects by the
    // controller's scheme, so both must stay in lower case and untranslated.
    m_scheme->addItems({u"https"_qs, u"http"_qs});
    m_scheme->setMinimumHeight(34);
    schemeColumn->addWidget(schemeLabel);
    schemeColumn->addWidget(m_scheme);
    schemeColumn->addStretch(1);
    addressRow->addWidget(schemeBox, 2);
    // Like the token field, the address moves into its row and is shown or hidden with it. The
    // port stays in the column and needs its own call in render().
    addressRow->addWidget(field(Field::Address), 5, Qt::AlignTop);
    field(Field::Address)->edit()->setPlaceholderText(u"例如 media.example.com 或 192.168.1.10"_qs);
    field(Field::Address)->edit()->setInputMethodHints(Qt::ImhUrlCharactersOnly);
    connect(m_scheme, &QComboBox::activated, this, [this](int) {
        if (!m_rendering)
            m_controller->setScheme(m_scheme->currentText());
    });
    column->addWidget(m_addressRow);
    column->addWidget(field(Field::Port));
    // This is only a hint for input methods and filters nothing, so validPort() still has to
    // reject other text.
    field(Field::Port)->edit()->setInputMethodHints(Qt::ImhDigitsOnly);
    m_defaultPort = field(Field::Port)->edit()->addAction(QIcon(), QLineEdit::TrailingPosition);
    m_defaultPort->setToolTip(u"使用默认端口"_qs);
    m_defaultPort->setText(u"使用默认端口"_qs);
    connect(m_defaultPort, &QAction::triggered, this, [this] { m_controller->applyDefaultPort(); });

    // 11, 12. Account and password.
    column->addWidget(field(Field::Account));
    column->addWidget(field(Field::Password));
    m_passwordEye = field(Field::Password)->edit()->addAction(QIcon(), QLineEdit::TrailingPosition);
    // Works like the token's switch, with a flag of its own, so showing one secret does not reveal
    // the other.
    connect(m_passwordEye, &QAction::triggered, this, [this] {
        m_passwordShown = !m_passwordShown;
        render();
    });
    scroll.place();

    // 13. Submit, outside the scrolling part.
    body()->addSpacing(14);
    m_submit = new QPushButton(u"连接并保存"_qs, this);
    m_submit->setObjectName(u"submit"_qs);
    m_submit->setDefault(true);
    m_submit->setFixedHeight(44);
    m_submitRing = new ProgressRing(18, m_submit);
    body()->addWidget(m_submit);
    // Calls the sheet's own submit(), which first takes the focus out of the field and then runs
    // the controller's.
    connect(m_submit, &QPushButton::clicked, this, [this] { startGuarded(submit()); });
}

// Sets the complete state each time instead of tracking what changed, so it can be called at any
// moment after build(). m_rendering is true throughout; an early return added here would leave it
// set, and the two combo boxes would then ignore the user.
void AddServerSheet::render()
{
    m_rendering = true;
    const AddServerController &c = *m_controller;
    const bool enabled = c.controlsEnabled();
    const bool plexType = c.serverType() == MediaServerType::Plex;
    const bool accountMode = c.plexAccountMode();
    const bool manualPlex = plexType && !accountMode;

    m_bulkImport->setVisible(c.showsBulkImport());
    m_bulkImport->setEnabled(enabled);
    setServerPageIcon(m_bulkImport, ServerPageGlyph::ListAdd);
    for (MediaServerType type : allMediaServerTypes) {
        // Relies on build() having made a button for each type in enum order.
        QPushButton *button = m_typeSegments.at(int(type));
        button->setChecked(type == c.serverType());
        button->setEnabled(enabled);
    }

    m_plexSection->setVisible(plexType);
    for (int i = 0; i < m_modeSegments.size(); ++i) {
        m_modeSegments[i]->setChecked(i == int(c.plexMode()));
        m_modeSegments[i]->setEnabled(enabled);
    }
    m_plexAccountBox->setVisible(accountMode);
    const bool hasAccountToken = c.plexAccountToken().has_value();
    // Both login buttons reflect the same running login. While it runs, text and icon are removed
    // to make room for the ring, and the button is disabled.
    const auto loginButton = [&](QPushButton *button, ProgressRing *ring, const QString &first, const QString &again) {
        const bool running = c.plexLoginRunning();
        button->setText(running ? QString() : (hasAccountToken ? again : first));
        if (running)
            MaterialIcons::set(button, {});
        else
            setServerPageIcon(button, ServerPageGlyph::Login);
        button->setEnabled(!running && enabled);
        ring->setVisible(running);
        // Centred for the button's present size: an 18 pixel ring in a button of 300 by 36 goes to
        // (141, 9).
        ring->move((button->width() - ring->width()) / 2, (button->height() - ring->height()) / 2);
    };
    loginButton(m_plexLogin, m_plexLoginRing, u"登录 Plex 获取服务器列表"_qs, u"重新登录 Plex"_qs);
    loginButton(m_plexTokenLogin, m_plexTokenRing, u"登录 Plex 获取 Token"_qs, u"重新登录 Plex（刷新 Token）"_qs);
    const QString code = c.plexPin() ? trimText(c.plexPin()->code) : QString();
    m_pinLine->setVisible(!code.isEmpty());
    m_pinLine->setText(u"授权码：" + code + u"（在浏览器完成授权后返回）");
    const QString plexError = trimText(c.plexError().value_or(QString()));
    m_plexErrorLine->setVisible(!plexError.isEmpty());
    m_plexErrorLine->setText(plexError);
    // The token alone is not enough, since a token-only login sets it without fetching a server
    // list.
    const bool showResources = hasAccountToken && !c.plexResources().isEmpty();
    m_resourceBox->setVisible(showResources);
    if (showResources) {
        // The entries are rebuilt on each pass, which loses the selection, so the index is set
        // after the last item has been added. An index of -1 leaves nothing selected.
        m_resourceChoice->clear();
        for (const PlexResource &resource : c.plexResources())
            m_resourceChoice->addItem(AddServerController::resourceLabel(resource));
        m_resourceChoice->setCurrentIndex(c.chosenResourceIndex());
        m_resourceChoice->setEnabled(enabled);
        const int chosen = c.chosenResourceIndex();
        // Only -1 has to be excluded here: the controller sets other indexes just within the
        // current list and goes back to -1 when it empties the list.
        const QString uri = chosen >= 0 ? trimText(c.plexResources().at(chosen).pickBestConnectionUri().value_or(QString()))
                                        : QString();
        m_connectionLine->setVisible(!uri.isEmpty());
        m_connectionLine->setText(u"连接：" + uri);
    }
    m_resourceError->setVisible(c.resourceError().has_value());
    m_resourceError->setText(c.resourceError().value_or(QString()));

    for (int i = 0; i < AddServerController::fieldCount; ++i) {
        const auto which = Field(i);
        m_fields[i]->syncText(c.text(which));
        // value() gives an empty text for a field without an error, which also removes a message
        // left from an earlier submit.
        m_fields[i]->setErrorText(c.fieldErrors().value(which));
    }
    field(Field::Port)->setLabelText(c.portLabel());

    m_iconRow->setVisible(!accountMode);
    // The line break keeps the two parts apart: without it, icon "ab" with name "c" and icon "a"
    // with name "bc" would give the same key.
    const QString avatarKey = c.iconUrl().value_or(QString()) + u'\n' + c.text(Field::Name);
    // render() runs on each keystroke in any field, so the avatar is rebuilt only when its key
    // differs. The null test is for the first pass.
    if (!m_avatar || avatarKey != m_avatarKey) {
        // Deleting the widget also takes it out of the holder's layout, so no separate removal is
        // needed.
        delete m_avatar;
        m_avatar = new ServerIconAvatar(c.iconUrl(), c.text(Field::Name), 16, m_avatarHolder);
        m_avatarHolder->layout()->addWidget(m_avatar);
        m_avatarKey = avatarKey;
    }
    m_iconStatus->setText(c.iconStatusText());
    setServerPageIcon(m_autoFetch, ServerPageGlyph::Globe);
    setServerPageIcon(m_pickIcon, ServerPageGlyph::Library);
    setServerPageIcon(m_clearIcon, ServerPageGlyph::Clear);
    for (QToolButton *button : {m_autoFetch, m_pickIcon, m_clearIcon})
        button->setEnabled(enabled);

    m_tokenBox->setVisible(manualPlex);
    QLineEdit *tokenEdit = field(Field::PlexToken)->edit();
    // Only the display changes; the field's text is the same in both modes. Icon and tooltip name
    // what a click will do next, so a readable token gets the crossed-out eye.
    tokenEdit->setEchoMode(m_tokenShown ? QLineEdit::Normal : QLineEdit::Password);
    setServerPageIcon(m_tokenEye, tokenEdit, m_tokenShown ? ServerPageGlyph::EyeOff : ServerPageGlyph::Eye);
    m_tokenEye->setToolTip(m_tokenShown ? u"隐藏 Token"_qs : u"显示 Token"_qs);

    // The reason itself is not displayed; it only decides whether the row appears with its fixed
    // hint. The controller clears the failure when a fetch starts, so the ring and the hint do not
    // compete.
    const bool fetchFailed = !trimText(c.fetchFailure().value_or(QString())).isEmpty();
    m_fetchRow->setVisible(!accountMode && (c.fetching() || fetchFailed));
    m_fetchRing->setVisible(c.fetching());
    m_fetchStatus->setText(c.fetching() ? u"正在自动获取网站名称和 favicon…"_qs
                                        : u"自动获取失败，可手动设置名称/图标。"_qs);

    m_addressRow->setVisible(!accountMode);
    m_scheme->setCurrentText(c.scheme());
    m_scheme->setEnabled(enabled);
    // The port has its own place in the column, outside m_addressRow, and must be hidden
    // separately in the account mode.
    field(Field::Port)->setVisible(!accountMode);
    setServerPageIcon(m_defaultPort, field(Field::Port)->edit(), ServerPageGlyph::Restore);
    m_defaultPort->setEnabled(enabled);

    field(Field::Account)->setVisible(c.showsAccountFields());
    field(Field::Password)->setVisible(c.showsAccountFields());
    QLineEdit *passwordEdit = field(Field::Password)->edit();
    passwordEdit->setEchoMode(m_passwordShown ? QLineEdit::Normal : QLineEdit::Password);
    setServerPageIcon(m_passwordEye, passwordEdit, m_passwordShown ? ServerPageGlyph::EyeOff : ServerPageGlyph::Eye);
    m_passwordEye->setToolTip(m_passwordShown ? u"隐藏密码"_qs : u"显示密码"_qs);

    m_submit->setEnabled(enabled);
    // While the application state is loading, the ring takes the place of the text. This covers
    // loading started elsewhere as well as this sheet's own submit.
    m_submit->setText(enabled ? u"连接并保存"_qs : QString());
    m_submitRing->setColor(palette().color(QPalette::ButtonText));
    m_submitRing->setVisible(!enabled);
    // Recomputed on each pass, because the button's width follows the sheet.
    m_submitRing->move((m_submit->width() - m_submitRing->width()) / 2,
                       (m_submit->height() - m_submitRing->height()) / 2);
    m_rendering = false;
}

QCoro::Task<> AddServerSheet::pickIcon()
{
    AppState &state = m_controller->appState();
    QPointer<AddServerSheet> self(this);
    // Kept as a named local, so it stays in the coroutine frame for as long as the picker is open.
    const ServerIconLibraryOperations operations = ServerIconLibraryOperations::of(state);
    auto picking =
        ServerIconLibrarySheet::pick(this, state, operations, m_controller->iconUrl().value_or(QString()));
    const std::optional<QString> picked = co_await std::move(picking);
    // The sheet may have been deleted while the picker was open. A dismissed picker or a closed
    // sheet needs no test here, as applyPickedIcon() ignores both.
    if (!self)
        co_return;
    m_controller->applyPickedIcon(picked);
}

QCoro::Task<> AddServerSheet::submit()
{
    // focusWidget() is null when nothing in the sheet has the focus.
    if (QWidget *focused = focusWidget())
        focused->clearFocus();
    auto awaited1 = m_controller->submit();
    // Nothing of the sheet is used after this wait, because a successful submit asks the sheet to
    // close before the wait ends. Code added below would first need a QPointer check like the one
    // in pickIcon().
    co_await std::move(awaited1);
}

} // namespace tavimo
