/*
 * Builds the modal dialogs for changing a server or a route and returns each answer as an
 * awaitable task. A dialog starts in makeDialog, gets its fields and buttons from the shared
 * helpers, and is then run either as a form, whose reader collects the field values, or as a plain
 * question with a result code. Both ways record the dialog in one shared pointer that openDialog()
 * returns. standard() binds the server dialogs to a parent widget and the app state, and also
 * opens the route manager sheet, which in turn uses the route dialogs here.
 */
#include "app/desktop_ui/actions/desktop_server_action_dialogs.h"

#include "app/desktop_ui/actions/desktop_route_manager_sheet.h"
#include "core/guarded_task.h"
#include "state/app_state.h"
#include "ui/components/material_icons.h"
#include "ui/components/exec_dialog.h"
#include "ui/components/exec_form_dialog.h"
#include "app/server_icon_picker/server_icon_library_operations.h"
#include "app/server_icon_picker/server_icon_library_sheet.h"

#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavimo {

namespace {

// An HTTPS address with a host name and the usual TLS port of these servers.
constexpr QStringView routeUrlHint = u"https://media.example.com:8920";

// The dialog started last by run() or runForm(). It is not cleared on closing; it becomes null
// when that dialog is deleted.
QPointer<QDialog> g_openDialog;

DesktopUiLanguage languageOf(const AppState &appState)
{
    return desktopUiLanguageFromCode(appState.settings().desktopUiLanguage);
}

QString pick(DesktopUiLanguage language, const QString &english, const QString &chinese)
{
    return DesktopUiLanguageX::pick(language, english, chinese);
}

// Every dialog made here has a QVBoxLayout as its top layout, and the helpers and callers below
// cast to that type without a check. The dialog is returned unshown and belongs to the parent, if
// there is one.
QDialog *makeDialog(QWidget *parent, const QString &title)
{
    auto *dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("desktopActionDialog"));
    dialog->setWindowTitle(title);
    dialog->setModal(true);
    dialog->setMinimumWidth(420);
    auto *column = new QVBoxLayout(dialog);
    auto *heading = new QLabel(title, dialog);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    QFont font = heading->font();
    font.setPixelSize(18);
    font.setBold(true);
    heading->setFont(font);
    column->addWidget(heading);
    return dialog;
}

QLineEdit *addField(QFormLayout *form, const QString &label, const QString &text, const QString &hint,
                    const QString &name)
{
    // The field has no parent yet; it becomes a child of the dialog when the caller adds the form
    // to the dialog's layout.
    auto *edit = new QLineEdit(text);
    edit->setObjectName(name);
    edit->setPlaceholderText(hint);
    form->addRow(label, edit);
    return edit;
}

// Buttons at the end of the dialog: text buttons first, the filled main button last.
QPushButton *addButton(QHBoxLayout *row, const QString &text, const QString &name, bool main = false)
{
    auto *button = new QPushButton(text);
    button->setObjectName(name);
    // Push buttons in a QDialog are auto-default from the start and could take the Enter key when
    // focused. Turning this off leaves Enter to the main button.
    button->setAutoDefault(false);
    if (main)
        button->setDefault(true);
    else
        button->setFlat(true);
    row->addWidget(button);
    return button;
}

// Needs a dialog from makeDialog. The stretch comes first, so the buttons added later line up at
// the right. Call it after the fields have been added, as the row goes to the end of the column.
QHBoxLayout *buttonRow(QDialog *dialog)
{
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    static_cast<QVBoxLayout *>(dialog->layout())->addLayout(row);
    return row;
}

// An empty mainText gives the button the label for saving. Its object name stays saveButton
// whatever the label says, so a delete question has a saveButton too.
void addCancelSave(QDialog *dialog, DesktopUiLanguage language, const QString &mainText = {})
{
    QHBoxLayout *row = buttonRow(dialog);
    QObject::connect(addButton(row, pick(language, u"Cancel"_qs, u"取消"_qs), QStringLiteral("cancelButton")),
                     &QPushButton::clicked, dialog, &QDialog::reject);
    const QString accept = mainText.isEmpty() ? pick(language, u"Save"_qs, u"保存"_qs) : mainText;
    QObject::connect(addButton(row, accept, QStringLiteral("saveButton"), true), &QPushButton::clicked, dialog,
                     &QDialog::accept);
}

// For dialogs that need only the result code; the caller must still check whether the dialog
// exists afterwards.
QCoro::Task<int> run(QDialog *dialog)
{
    g_openDialog = dialog;
    QCoro::Task<int> answering = execDialog(dialog);
    co_return co_await std::move(answering);
}

// The reader turns the fields into the answer. It holds plain pointers to widgets of the dialog,
// so it may be called only while the dialog exists.
template <typename Read>
auto runForm(QDialog *dialog, Read read)
{
    g_openDialog = dialog;
    return execFormDialog(dialog, std::move(read));
}

// The server's remark and a route's remark ask alike, under their own titles.
QCoro::Task<std::optional<QString>> askRemark(QWidget *parent, DesktopUiLanguage language, const QString &title,
                                              const QString &initial)
{
    QDialog *dialog = makeDialog(parent, title);
    auto *form = new QFormLayout;
    QLineEdit *remark =
        addField(form, pick(language, u"Remark"_qs, u"备注"_qs), initial, QString(), QStringLiteral("remarkField"));
    static_cast<QVBoxLayout *>(dialog->layout())->addLayout(form);
    addCancelSave(dialog, language);
    // The remark is returned exactly as typed, without trimming, and may be empty.
    return runForm(dialog, [remark] { return remark->text(); });
}

// Takes its arguments by value, as the coroutine may outlast the call that started it. The parent
// is guarded for the same reason.
QCoro::Task<> openRouteManagerOf(QPointer<QWidget> parent, AppState *appState, ServerProfile server,
                                 DesktopWorkspaceHooks hooks)
{
    if (!parent)
        co_return;
    // Passing an id makes the sheet manage this saved server instead of following the active one.
    const std::optional<QString> id = server.id;
    QCoro::Task<> managing = DesktopRouteManagerSheet::open(parent, *appState, id, hooks);
    co_await std::move(managing);
}

} // namespace

QDialog *DesktopServerActionDialogs::openDialog()
{
    return g_openDialog;
}

// The returned functions may be called much later. They hold the parent as a guarded pointer and
// the app state as a plain one, so the app state must outlive them. The language is read at each
// call, not when the set is built.
DesktopServerActions::Dialogs DesktopServerActionDialogs::standard(QWidget *parent, AppState &appState,
                                                                  DesktopWorkspaceHooks hooks)
{
    QPointer<QWidget> over(parent);
    AppState *state = &appState;
    DesktopServerActions::Dialogs dialogs;
    // If the parent has gone by then, the pointer converts to null and the dialog opens without a
    // parent. The route manager below opens nothing in that case.
    dialogs.icon = [over, state](ServerProfile server) {
        return editIcon(over, *state, server.iconUrl.value_or(QString()));
    };
    dialogs.remark = [over, state](ServerProfile server) {
        return editRemark(over, languageOf(*state), server.remark.value_or(QString()));
    };
    dialogs.password = [over, state](ServerProfile server) {
        // For Plex the dialog asks for a token alone and hands the current user name back
        // unchanged.
        return editPassword(over, languageOf(*state), server.serverType == MediaServerType::Plex, server.username);
    };
    dialogs.confirmDelete = [over, state](ServerProfile server) {
        const DesktopUiLanguage language = languageOf(*state);
        const QString text = pick(language, u"This will remove \"" + server.name + u"\".",
                                  u"将删除“" + server.name + u"”。");
        return confirmDelete(over, language, pick(language, u"Delete server?"_qs, u"删除服务器？"_qs), text);
    };
    dialogs.routeManager = [over, state, hooks](ServerProfile server) {
        return openRouteManagerOf(over, state, std::move(server), hooks);
    };
    return dialogs;
}

QCoro::Task<std::optional<QString>> DesktopServerActionDialogs::editIcon(QWidget *parent, AppState &appState,
                                                                          QString initial)
{
    const DesktopUiLanguage language = languageOf(appState);
    QPointer<QDialog> dialog = makeDialog(parent, pick(language, u"Edit icon"_qs, u"修改图标"_qs));
    auto *form = new QFormLayout;
    QLineEdit *url = addField(form, pick(language, u"Icon URL"_qs, u"图标地址"_qs), initial,
                              QStringLiteral("https://example.com/icon.png"), QStringLiteral("iconUrlField"));
    static_cast<QVBoxLayout *>(dialog->layout())->addLayout(form);
    // The row is built by hand and not with addCancelSave, because two more buttons stand before
    // Cancel.
    QHBoxLayout *row = buttonRow(dialog);
    QPushButton *library = addButton(row, pick(language, u"Library"_qs, u"图标库"_qs), QStringLiteral("libraryButton"));
    QPushButton *clear = addButton(row, pick(language, u"Clear"_qs, u"清空"_qs), QStringLiteral("clearButton"));
    QObject::connect(addButton(row, pick(language, u"Cancel"_qs, u"取消"_qs), QStringLiteral("cancelButton")),
                     &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(addButton(row, pick(language, u"Save"_qs, u"保存"_qs), QStringLiteral("saveButton"), true),
                     &QPushButton::clicked, dialog, &QDialog::accept);
    // Clearing empties only the field. The dialog stays open, and saving then gives an empty text,
    // which differs from no answer.
    QObject::connect(clear, &QPushButton::clicked, url, &QLineEdit::clear);
    AppState *state = &appState;
    QObject::connect(library, &QPushButton::clicked, dialog, [dialog, url, state] {
        // The coroutine lambda captures nothing and gets all it needs as parameters. Parameters
        // are copied into the coroutine's frame, whereas captures would live in the lambda object,
        // which is gone once this statement ends and the coroutine is still waiting.
        startGuarded([](QPointer<QDialog> dialog, QPointer<QLineEdit> url, AppState *state) -> QCoro::Task<> {
            const QString current = url->text();
            QCoro::Task<std::optional<QString>> picking =
                ServerIconLibrarySheet::pick(dialog, *state, ServerIconLibraryOperations::of(*state), current);
            const std::optional<QString> picked = co_await std::move(picking);
            // The dialog and its field may have been destroyed while the library was open. Without
            // a choice the typed address stays as it was.
            if (!picked || !url)
                co_return;
            url->setText(picked->trimmed());
            // Puts the cursor at the end of the new address, ready for further typing.
            url->setCursorPosition(int(url->text().size()));
        }(dialog, url, state));
    });
    QCoro::Task<std::optional<QString>> answering = runForm(dialog, [url] { return url->text().trimmed(); });
    co_return co_await std::move(answering);
}

QCoro::Task<std::optional<QString>> DesktopServerActionDialogs::editRemark(QWidget *parent, DesktopUiLanguage language,
                                                                            QString initial)
{
    return askRemark(parent, language, pick(language, u"Edit remark"_qs, u"修改备注"_qs), initial);
}

// The secret field always starts empty; the stored password or token is not shown to the user.
QCoro::Task<std::optional<DesktopServerActions::Login>>
DesktopServerActionDialogs::editPassword(QWidget *parent, DesktopUiLanguage language, bool plex, QString username)
{
    QDialog *dialog = makeDialog(parent, pick(language, u"Edit password"_qs, u"修改密码"_qs));
    auto *form = new QFormLayout;
    QLineEdit *user = nullptr;
    // The pointer stays null for Plex, and the reader below relies on that to tell the two forms
    // apart.
    if (!plex)
        user = addField(form, pick(language, u"Username"_qs, u"用户名"_qs), username, QString(),
                        QStringLiteral("usernameField"));
    QLineEdit *password = addField(form, plex ? pick(language, u"Token"_qs, u"令牌"_qs)
                                              : pick(language, u"Password"_qs, u"密码"_qs),
                                   QString(), QString(), QStringLiteral("passwordField"));
    password->setEchoMode(QLineEdit::Password);
    QAction *toggle = password->addAction(QIcon(), QLineEdit::TrailingPosition);
    toggle->setObjectName(QStringLiteral("secretToggle"));
    toggle->setToolTip(pick(language, u"Show/Hide"_qs, u"显示/隐藏"_qs));
    // An open eye while masked, a struck-through one while shown.
    MaterialIcons::set(toggle, password, u"visibility");
    QObject::connect(toggle, &QAction::triggered, password, [password, toggle] {
        // The state is read before it is switched. From masked, the mode becomes Normal and the
        // icon visibility_off; the next click turns both back.
        const bool masked = password->echoMode() == QLineEdit::Password;
        password->setEchoMode(masked ? QLineEdit::Normal : QLineEdit::Password);
        MaterialIcons::set(toggle, password, masked ? u"visibility_off" : u"visibility");
    });
    static_cast<QVBoxLayout *>(dialog->layout())->addLayout(form);
    addCancelSave(dialog, language);
    return runForm(dialog, [user, password, username] {
        DesktopServerActions::Login login;
        // The user name is trimmed, but the password is taken as typed, since spaces can be part
        // of it. The original name is captured by value for the case without a name field.
        login.username = user ? user->text().trimmed() : username;
        login.password = password->text();
        return login;
    });
}

// The same question as confirm(), with the main button labelled for deletion.
QCoro::Task<std::optional<bool>> DesktopServerActionDialogs::confirmDelete(QWidget *parent, DesktopUiLanguage language,
                                                                          QString title, QString text)
{
    const QString action = pick(language, u"Delete"_qs, u"删除"_qs);
    QCoro::Task<std::optional<bool>> asking = confirm(parent, language, title, text, action);
    co_return co_await std::move(asking);
}

// Gives true for the main button, false when the dialog is cancelled or closed, and none when it
// was destroyed before an answer. Callers that act only on true treat the last two alike.
QCoro::Task<std::optional<bool>> DesktopServerActionDialogs::confirm(QWidget *parent, DesktopUiLanguage language,
                                                                    QString title, QString text, QString action)
{
    QPointer<QDialog> dialog = makeDialog(parent, title);
    auto *body = new QLabel(text, dialog);
    body->setObjectName(QStringLiteral("confirmText"));
    // The text can contain server or route names, which must appear literally and not be read as
    // rich text.
    body->setTextFormat(Qt::PlainText);
    body->setWordWrap(true);
    static_cast<QVBoxLayout *>(dialog->layout())->addWidget(body);
    addCancelSave(dialog, language, action);
    QCoro::Task<int> running = run(dialog);
    const int result = co_await std::move(running);
    // The parent may have deleted the dialog during the wait, and then neither the result nor the
    // pointer may be used.
    if (!dialog)
        co_return std::nullopt;
    // Deleted through the event loop, because this code may be resumed from within the dialog's
    // own signal.
    dialog->deleteLater();
    co_return result == QDialog::Accepted;
}

// Serves both adding, with an empty draft, and editing, with the route's present values. withHints
// controls the examples for name and remark; the address field shows its example either way.
QCoro::Task<std::optional<DesktopServerActionDialogs::RouteDraft>>
DesktopServerActionDialogs::editRoute(QWidget *parent, DesktopUiLanguage language, QString title, RouteDraft initial,
                                      bool withHints)
{
    QDialog *dialog = makeDialog(parent, title);
    auto *form = new QFormLayout;
    QLineEdit *name = addField(form, pick(language, u"Name"_qs, u"名称"_qs), initial.name,
                               withHints ? pick(language, u"e.g. Primary / Backup"_qs, u"例如：直连 / 备用"_qs) : QString(),
                               QStringLiteral("routeNameField"));
    QLineEdit *url = addField(form, pick(language, u"URL"_qs, u"地址"_qs), initial.url, routeUrlHint.toString(),
                              QStringLiteral("routeUrlField"));
    QLineEdit *remark = addField(form, pick(language, u"Remark (optional)"_qs, u"备注（可选）"_qs), initial.remark,
                                 withHints ? pick(language, u"e.g. Mobile network"_qs, u"例如：移动网络"_qs) : QString(),
                                 QStringLiteral("routeRemarkField"));
    static_cast<QVBoxLayout *>(dialog->layout())->addLayout(form);
    addCancelSave(dialog, language);
    return runForm(dialog, [name, url, remark] {
        // All three values are trimmed, so an address pasted with spaces around it comes out
        // without them, and a name of spaces alone becomes empty.
        return RouteDraft{name->text().trimmed(), url->text().trimmed(), remark->text().trimmed()};
    });
}

// Unlike the remark in editRoute, this one is not trimmed, since it goes through askRemark.
QCoro::Task<std::optional<QString>> DesktopServerActionDialogs::editRouteRemark(QWidget *parent,
                                                                               DesktopUiLanguage language,
                                                                               QString initial)
{
    return askRemark(parent, language, pick(language, u"Route remark"_qs, u"线路备注"_qs), initial);
}

} // namespace tavimo
