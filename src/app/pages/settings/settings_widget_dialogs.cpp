/*
 * Puts the settings page's questions about backups, servers, playback proxy and appearance to the
 * user as dialogs, and hands results back through coroutines. A dialog ends with an integer that
 * the awaiting method translates; dismissal becomes nullopt or false. Where input must pass a
 * check first, the click handler writes the answer into a local of the suspended coroutine and
 * ends the dialog only when satisfied. The proxy editor differs in that it runs the caller's save
 * while still open. The blocking progress dialog is not awaited: openBlocking and closeBlocking
 * share m_blocking, which tracks one such dialog at a time.
 */
#include "app/pages/settings/settings_widget_dialogs.h"

#include "app/pages/server/server_page_services.h"
#include "app/pages/server/server_text_import_sheet.h"
#include "app/pages/settings/settings_simple_dialog.h"
#include "app/pages/settings/unlimited_cache_confirm_dialog.h"
#include "core/guarded_task.h"
#include "ui/components/material_icons.h"
#include "ui/components/exec_dialog.h"
#include "ui/components/exec_file_dialog.h"

#include <QButtonGroup>
#include <QCoroSignal>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavimo {

namespace {

// Starts hidden so it takes no room in the layout until showError gives it text.
QLabel *errorLabel()
{
    auto *label = new QLabel;
    label->setObjectName(u"dialogError"_qs);
    label->setStyleSheet(u"color: #d32f2f;"_qs);
    label->hide();
    return label;
}

// Also clears: an empty text hides the label again, which lets callers pass a check's result
// straight in.
void showError(QLabel *label, const QString &text)
{
    label->setText(text);
    label->setVisible(!text.isEmpty());
}

// Runs the proxy dialog's save; closes the dialog when it stored, else shows why.
void startGuardedSave(QPointer<SettingsSimpleDialog> dialog, std::shared_ptr<PlaybackProxyDraft> state,
                      SettingsDialogs::ProxySave save, QLabel *error, QLineEdit *address)
{
    // A lambda without captures, with everything passed as parameters: coroutine parameters are
    // copied into the frame, while captures would live in the temporary closure and dangle after
    // the first suspension.
    startGuarded([](QPointer<SettingsSimpleDialog> dialog, std::shared_ptr<PlaybackProxyDraft> state,
                    SettingsDialogs::ProxySave save, QLabel *error, QLineEdit *address) -> QCoro::Task<> {
        const bool stored = co_await save(*state);
        // The dialog can be dismissed while the save runs. The error label and address field are
        // its children, so they may be touched only after this check.
        if (!dialog)
            co_return;
        if (stored) {
            dialog->done(1);
            co_return;
        }
        // The save reports its reason through the draft it was given, and the dialog stays open
        // for another try.
        showError(error, state->error);
        address->setFocus();
    }(dialog, state, save, error, address));
}

// A masked field with the show/hide toggle; the toggle serves every field in `linked`.
QLineEdit *secretField(const QString &placeholder, QList<QLineEdit *> *linked, QWidget **row)
{
    auto *edit = new QLineEdit;
    edit->setPlaceholderText(placeholder);
    edit->setEchoMode(QLineEdit::Password);
    // The caller gets this wrapper through row and must lay it out rather than the field, and do
    // so before reusing the same variable for another call.
    auto *wrap = new QWidget;
    auto *h = new QHBoxLayout(wrap);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(edit, 1);
    linked->append(edit);
    // Only the first field of a group gets the button. In the passphrase dialog the first call
    // makes the list one long and adds it; the confirmation field makes it two and goes without.
    if (linked->size() == 1) {
        auto *toggle = new QToolButton;
        toggle->setObjectName(u"revealToggle"_qs);
        MaterialIcons::set(toggle, u"visibility");
        toggle->setToolTip(u"显示"_qs);
        QObject::connect(toggle, &QToolButton::clicked, toggle, [toggle, linked = *linked, edit]() mutable {
            const bool masked = edit->echoMode() == QLineEdit::Password;
            // Looks the fields up at click time by their property, so a field created after the
            // button is switched too. The first field's state decides for the whole group, which
            // keeps them in step.
            for (QLineEdit *e : edit->window()->findChildren<QLineEdit *>())
                if (e->property("linkedSecret").toBool())
                    e->setEchoMode(masked ? QLineEdit::Normal : QLineEdit::Password);
            toggle->setToolTip(masked ? u"隐藏"_qs : u"显示"_qs);
            MaterialIcons::set(toggle, masked ? u"visibility_off" : u"visibility");
        });
        h->addWidget(toggle);
    }
    edit->setProperty("linkedSecret", true);
    *row = wrap;
    return edit;
}

} // namespace

SettingsWidgetDialogs::SettingsWidgetDialogs(QWidget *host, AppState &appState)
    : SettingsDialogs(host), m_host(host), m_appState(appState)
{
}

// The blocking dialog is parented to the window, not to this object, so it could stay on screen if
// not removed here.
SettingsWidgetDialogs::~SettingsWidgetDialogs()
{
    if (m_blocking)
        m_blocking->deleteLater();
}

QWidget *SettingsWidgetDialogs::window() const { return m_host ? m_host->window() : nullptr; }

QCoro::Task<bool> SettingsWidgetDialogs::confirm(QString title, QString text, QString cancelText, QString okText)
{
    auto *d = new SettingsSimpleDialog(window(), title);
    d->addText(text);
    d->addButton(cancelText, 0);
    d->addButton(okText, 1, true);
    co_return co_await execDialog(d) == 1;
}

QCoro::Task<std::optional<BackupIoAction>> SettingsWidgetDialogs::chooseIo(QString title, QString text,
                                                                           QString clipboardText, QString fileText)
{
    auto *d = new SettingsSimpleDialog(window(), title);
    if (!text.isEmpty())
        d->addText(text);
    d->addButton(u"取消"_qs, 0);
    d->addButton(clipboardText, 2);
    d->addButton(fileText, 3, true);
    const int code = co_await execDialog(d);
    if (code == 2)
        co_return BackupIoAction::Clipboard;
    if (code == 3)
        co_return BackupIoAction::File;
    co_return std::nullopt;
}

QCoro::Task<std::optional<BackupServerSecretMode>> SettingsWidgetDialogs::askBackupMode()
{
    auto *d = new SettingsSimpleDialog(window(), u"导出方式"_qs);
    auto *group = new QButtonGroup(d);
    const auto option = [&](const QString &title, const QString &subtitle, int id) {
        auto *radio = new QRadioButton(title);
        group->addButton(radio, id);
        d->body()->addWidget(radio);
        auto *sub = new QLabel(subtitle);
        sub->setContentsMargins(24, 0, 0, 6);
        sub->setWordWrap(true);
        d->body()->addWidget(sub);
        return radio;
    };
    // One option must start checked: with none, checkedId is -1, the dialog would end with 9 and
    // the continue button would act as a cancel.
    option(u"账号迁移（不导出 token）"_qs, u"导入时会重新登录，需联网；需要输入账号密码"_qs, 0)->setChecked(true);
    option(u"会话迁移（导出 token）"_qs, u"导入无需重新登录；适合离线迁移"_qs, 1);
    d->addButton(u"取消"_qs, 0);
    auto *go = d->addButton(u"继续"_qs, -1, true);
    // The ids 0 and 1 become 10 and 11, since a bare 0 would look like the cancel button.
    connect(go, &QPushButton::clicked, d, [d, group] { d->done(10 + group->checkedId()); });
    const int code = co_await execDialog(d);
    if (code == 10)
        co_return BackupServerSecretMode::Password;
    if (code == 11)
        co_return BackupServerSecretMode::Token;
    co_return std::nullopt;
}

// The caller's check decides what is acceptable; it returns the message to show, or an empty
// string to let the dialog close. The passphrase comes back exactly as typed, untrimmed, because
// spaces are part of it.
QCoro::Task<std::optional<QString>> SettingsWidgetDialogs::askBackupPassphrase(bool confirm, QString title,
                                                                               PassphraseCheck check)
{
    auto *d = new SettingsSimpleDialog(window(), title);
    d->setProperty("noOutsideClose", true);
    QList<QLineEdit *> linked;
    QWidget *row = nullptr;
    QLineEdit *first = secretField(u"备份密码"_qs, &linked, &row);
    first->setObjectName(u"passphrase"_qs);
    d->body()->addWidget(new QLabel(u"备份密码"_qs));
    d->body()->addWidget(row);
    QLabel *error = errorLabel();
    d->body()->addWidget(error);
    QLineEdit *second = nullptr;
    if (confirm) {
        second = secretField(u"确认备份密码"_qs, &linked, &row);
        second->setObjectName(u"passphraseConfirm"_qs);
        d->body()->addWidget(new QLabel(u"确认备份密码"_qs));
        d->body()->addWidget(row);
    }
    auto *hint = d->addText(u"提示：备份密码越强，越不容易被暴力破解。"_qs);
    hint->setStyleSheet(u"font-size: 12px;"_qs);
    d->addButton(u"取消"_qs, 0);
    auto *ok = d->addButton(u"确定"_qs, -1, true);
    QString answer;
    // answer lives in the coroutine frame, which stays in place while execDialog is awaited, so
    // the reference holds and no field has to be read after the dialog ends. Without a
    // confirmation field the check gets an empty second string.
    connect(ok, &QPushButton::clicked, d, [=, &answer] {
        const QString err = check(first->text(), second ? second->text() : QString());
        showError(error, err);
        if (err.isEmpty()) {
            answer = first->text();
            d->done(1);
        }
    });
    const int code = co_await execDialog(d);
    if (code == 1)
        co_return answer;
    co_return std::nullopt;
}

// The user name is required and trimmed; the password is taken as typed and may be empty.
QCoro::Task<std::optional<BackupServerLogin>> SettingsWidgetDialogs::askServerLogin(ServerProfile server)
{
    auto *d = new SettingsSimpleDialog(window(), u"服务器："_qs + server.name);
    auto *url = d->addText(server.baseUrl);
    url->setStyleSheet(u"font-size: 12px;"_qs);
    auto *user = new QLineEdit(server.username.trimmed());
    user->setObjectName(u"username"_qs);
    d->body()->addWidget(new QLabel(u"用户名"_qs));
    d->body()->addWidget(user);
    QLabel *error = errorLabel();
    d->body()->addWidget(error);
    QList<QLineEdit *> linked;
    QWidget *row = nullptr;
    QLineEdit *password = secretField(u"密码（可为空）"_qs, &linked, &row);
    password->setObjectName(u"password"_qs);
    d->body()->addWidget(new QLabel(u"密码（可为空）"_qs));
    d->body()->addWidget(row);
    d->addButton(u"取消"_qs, 0);
    auto *ok = d->addButton(u"确定"_qs, -1, true);
    BackupServerLogin answer;
    connect(ok, &QPushButton::clicked, d, [=, &answer] {
        if (user->text().trimmed().isEmpty()) {
            showError(error, u"请输入用户名"_qs);
            return;
        }
        answer = {user->text().trimmed(), password->text()};
        d->done(1);
    });
    if (co_await execDialog(d) == 1)
        co_return answer;
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> SettingsWidgetDialogs::askPastedBackup()
{
    auto *d = new SettingsSimpleDialog(window(), u"从文本导入"_qs, 640);
    auto *field = new QPlainTextEdit;
    field->setObjectName(u"pastedBackup"_qs);
    field->setPlaceholderText(u"粘贴导出的 JSON 文本"_qs);
    const int line = field->fontMetrics().lineSpacing();
    field->setMinimumHeight(line * 6 + 12);
    field->setMaximumHeight(line * 12 + 12);
    d->body()->addWidget(field);
    d->addButton(u"取消"_qs, 0);
    auto *ok = d->addButton(u"导入"_qs, -1, true);
    QString answer;
    connect(ok, &QPushButton::clicked, d, [=, &answer] {
        answer = field->toPlainText();
        d->done(1);
    });
    if (co_await execDialog(d) == 1)
        co_return answer;
    co_return std::nullopt;
}

// Saving an empty field gives an empty string, which differs from the nullopt of a cancel.
QCoro::Task<std::optional<QString>> SettingsWidgetDialogs::askCustomLang(QString current, QString title)
{
    auto *d = new SettingsSimpleDialog(window(), title);
    auto *field = new QLineEdit(current);
    field->setPlaceholderText(u"例如：chi / zho / jpn / eng / zh / en / ja"_qs);
    d->body()->addWidget(field);
    d->addButton(u"取消"_qs, 0);
    auto *ok = d->addButton(u"保存"_qs, -1, true);
    QString answer;
    connect(ok, &QPushButton::clicked, d, [=, &answer] {
        answer = field->text().trimmed();
        d->done(1);
    });
    field->setFocus();
    if (co_await execDialog(d) == 1)
        co_return answer;
    co_return std::nullopt;
}

// There is no return value: the outcome reaches the caller only through save. Both modes share one
// draft, and the type and address are written to it even when system mode is chosen.
QCoro::Task<> SettingsWidgetDialogs::editPlaybackProxy(PlaybackProxyDraft draft, ProxySave save)
{
    auto *d = new SettingsSimpleDialog(window(), u"播放代理"_qs);
    auto *group = new QButtonGroup(d);
    auto *system = new QRadioButton(u"系统代理"_qs);
    auto *custom = new QRadioButton(u"自定义代理"_qs);
    group->addButton(system, 0);
    group->addButton(custom, 1);
    d->body()->addWidget(system);
    d->body()->addWidget(new QLabel(u"跟随系统/环境变量代理设置（默认）"_qs));
    d->body()->addWidget(custom);
    d->body()->addWidget(new QLabel(u"适用于需要手动指定代理的网络环境"_qs));
    auto *customBox = new QWidget;
    auto *customColumn = new QVBoxLayout(customBox);
    customColumn->setContentsMargins(0, 12, 0, 0);
    auto *line = new QHBoxLayout;
    auto *type = new QComboBox;
    for (const QString &t : {u"http"_qs, u"https"_qs, u"socks5"_qs, u"socks4"_qs})
        type->addItem(t.toUpper(), t);
    // Labels are upper case but the stored data is lower case, so the lookup uses the data. An
    // unknown type gives -1, which max turns into 0, the http entry.
    type->setCurrentIndex(std::max(0, type->findData(draft.type)));
    auto *address = new QLineEdit(draft.address);
    address->setObjectName(u"proxyAddress"_qs);
    address->setPlaceholderText(u"IP:端口（例如 127.0.0.1:7890）"_qs);
    line->addWidget(type, 4);
    line->addWidget(address, 7);
    customColumn->addLayout(line);
    QLabel *error = errorLabel();
    customColumn->addWidget(error);
    auto *note = new QLabel(u"说明：仅对桌面端 MPV 的网络播放生效（http/https）。局域网/localhost 默认直连。"_qs);
    note->setWordWrap(true);
    note->setStyleSheet(u"font-size: 12px;"_qs);
    customColumn->addWidget(note);
    d->body()->addWidget(customBox);
    (draft.mode == PlaybackProxyMode::Custom ? custom : system)->setChecked(true);
    // idClicked fires for user clicks and not for setChecked, so the starting visibility is set by
    // hand.
    customBox->setVisible(draft.mode == PlaybackProxyMode::Custom);
    // Shared because a running save may still use the draft after the dialog and its handlers are
    // gone.
    auto state = std::make_shared<PlaybackProxyDraft>(draft);
    connect(group, &QButtonGroup::idClicked, d, [=](int id) {
        state->mode = id == 1 ? PlaybackProxyMode::Custom : PlaybackProxyMode::System;
        // Switching mode makes an earlier error stale, so it is cleared in both the draft and the
        // label.
        state->error.clear();
        showError(error, {});
        customBox->setVisible(id == 1);
        d->adjustSize();
    });
    connect(address, &QLineEdit::textEdited, d, [=] { showError(error, {}); });
    d->addButton(u"取消"_qs, 0);
    auto *ok = d->addButton(u"保存"_qs, -1, true);
    QPointer<SettingsSimpleDialog> guard(d);
    connect(ok, &QPushButton::clicked, d, [=] {
        state->type = type->currentData().toString();
        state->address = address->text();
        startGuardedSave(guard, state, save, error, address);
    });
    co_await execDialog(d);
}

// Picking a local file answers at once with code 4, without a press on save; typed text needs
// save, code 3. Clear returns an empty string, and other codes nullopt.
QCoro::Task<std::optional<QString>> SettingsWidgetDialogs::editBackgroundImage(QString current)
{
    auto *d = new SettingsSimpleDialog(window(), u"自定义背景图"_qs);
    auto *field = new QLineEdit(current);
    field->setObjectName(u"backgroundImage"_qs);
    field->setPlaceholderText(u"图片 URL 或本地路径"_qs);
    d->body()->addWidget(field);
    d->body()->addSpacing(12);
    auto *pick = new QPushButton(u"选择本地图片"_qs);
    d->body()->addWidget(pick, 0, Qt::AlignLeft);
    d->addButton(u"取消"_qs, 0);
    d->addButton(u"清空"_qs, 2);
    d->addButton(u"保存"_qs, 3, true);
    QString picked;
    QPointer<SettingsSimpleDialog> guard(d);
    connect(pick, &QPushButton::clicked, d, [=, &picked] {
        const QString path = QFileDialog::getOpenFileName(d, u"选择背景图片"_qs, {},
                                                          u"图片 (*.png *.jpg *.jpeg *.webp *.bmp *.gif)"_qs);
        // The file dialog runs its own event loop, during which this dialog may be closed and
        // deleted, so it is checked before use.
        if (guard && !path.trimmed().isEmpty()) {
            picked = path.trimmed();
            d->done(4);
        }
    });
    const int code = co_await execDialog(d);
    if (code == 2)
        co_return QString();
    if (code == 3)
        co_return field->text().trimmed();
    if (code == 4)
        co_return picked;
    co_return std::nullopt;
}

QCoro::Task<bool> SettingsWidgetDialogs::confirmUnlimitedStreamCache()
{
    auto *d = new UnlimitedCacheConfirmDialog(window());
    d->setAttribute(Qt::WA_DeleteOnClose);
    co_return co_await execDialog(d) == QDialog::Accepted;
}

namespace {

// Turns {json, txt} into "*.json *.txt"; an empty list gives an empty string.
QString patternsOf(const QStringList &extensions)
{
    QStringList patterns;
    for (const QString &e : extensions)
        patterns.append(u"*."_qs + e);
    return patterns.join(u' ');
}

} // namespace

QCoro::Task<QString> SettingsWidgetDialogs::saveFileName(QString title, QString suggestedName, QStringList extensions)
{
    FileDialogAsk ask{title, patternsOf(extensions), true, suggestedName};
    QCoro::Task<QString> picking = execFileDialog(window(), std::move(ask));
    co_return co_await std::move(picking);
}

QCoro::Task<QString> SettingsWidgetDialogs::openFileName(QString title, QStringList extensions)
{
    FileDialogAsk ask{title, patternsOf(extensions)};
    QCoro::Task<QString> picking = execFileDialog(window(), std::move(ask));
    co_return co_await std::move(picking);
}

// Returns at once after showing the dialog; the caller goes on with its work and ends it with
// closeBlocking. Closing an earlier one first means m_blocking never loses track of a dialog still
// open.
void SettingsWidgetDialogs::openBlocking(QString title, QString message)
{
    closeBlocking();
    auto *d = new SettingsSimpleDialog(window(), title);
    d->setObjectName(u"blockingDialog"_qs);
    auto *row = new QHBoxLayout;
    auto *spinner = new QProgressBar;
    // An equal minimum and maximum of 0 puts the bar into its busy state without a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(20, 20);
    row->addWidget(spinner);
    row->addWidget(new QLabel(message), 1);
    d->body()->addLayout(row);
    m_blocking = d;
    d->open();
}

// Does nothing when none is open; clearing the pointer makes a repeated call a no-op.
void SettingsWidgetDialogs::closeBlocking()
{
    if (m_blocking) {
        m_blocking->done(0);
        m_blocking->deleteLater();
        m_blocking = nullptr;
    }
}

QCoro::Task<> SettingsWidgetDialogs::showServerTextImport()
{
    auto *sheet = new ServerTextImportSheet(ServerPageServices::forApp(m_appState), window());
    // The sheet may already be deleted when the wait ends, so only a live one is scheduled for
    // deletion.
    QPointer<ServerTextImportSheet> guard(sheet);
    co_await execDialog(sheet);
    if (guard)
        guard->deleteLater();
}

} // namespace tavimo
