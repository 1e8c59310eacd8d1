/*
 * Builds the modal dialogs of the TV layout and returns each answer through a coroutine. A dialog
 * is put together completely, then handed to run, which records it as the open one and awaits its
 * result; the awaiting function schedules its deletion. Menu and route list store the choice in a
 * local from their click handlers, while the form dialogs go through formAnswer, which reads the
 * fields once the run has ended. Dialogs are held by QPointer, as one can be destroyed along with
 * its parent while the coroutine is suspended.
 */
#include "app/pages/server/server_page_tv_dialogs.h"

#include "ui/components/material_icons.h"
#include "ui/components/exec_dialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

namespace tavimo {

namespace {

// Becomes null by itself when the dialog is destroyed, so it needs no reset after a run.
QPointer<QDialog> g_openTvDialog;

QDialog *makeDialog(QWidget *parent, const QString &title, int width)
{
    auto *dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("tvDialog"));
    dialog->setWindowTitle(title);
    dialog->setModal(true);
    dialog->setFixedWidth(width);
    // The dialog has to survive being closed, because its fields are read afterwards; deletion is
    // left to deleteLater in the functions that await it.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    return dialog;
}

QLabel *titleLabel(const QString &title, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QStringLiteral("tvDialogTitle"));
    QFont font = label->font();
    font.setPixelSize(20);
    font.setBold(true);
    label->setFont(font);
    // Server names are outside text, so markup characters in them are shown literally. The font is
    // set before the text because the ellipsis is measured with the label's own metrics: 380
    // pixels of 20-pixel bold type.
    label->setTextFormat(Qt::PlainText);
    // One line with an ellipsis, as server names can be long.
    label->setText(label->fontMetrics().elidedText(title, Qt::ElideRight, 380));
    return label;
}

QLineEdit *field(QFormLayout *form, const QString &label, const QString &hint, const QString &text, QWidget *parent)
{
    // The form layout is not yet attached to the dialog here, so the field is given its parent
    // explicitly.
    auto *edit = new QLineEdit(text, parent);
    edit->setPlaceholderText(hint);
    form->addRow(label, edit);
    return edit;
}

// A hidden-text field's show/hide toggle, starting hidden.
void addSecretToggle(QLineEdit *edit, const QString &showTip, const QString &hideTip)
{
    edit->setEchoMode(QLineEdit::Password);
    QAction *toggle = edit->addAction(QIcon(), QLineEdit::TrailingPosition);
    toggle->setObjectName(QStringLiteral("secretToggle"));
    MaterialIcons::set(toggle, edit, u"visibility");
    toggle->setToolTip(showTip);
    // The echo mode itself is the toggle's state. The handler reads it before changing it, so the
    // tooltip names what the next press will do.
    QObject::connect(toggle, &QAction::triggered, edit, [edit, toggle, showTip, hideTip] {
        const bool hidden = edit->echoMode() == QLineEdit::Password;
        edit->setEchoMode(hidden ? QLineEdit::Normal : QLineEdit::Password);
        toggle->setToolTip(hidden ? hideTip : showTip);
    });
}

QDialogButtonBox *buttons(QDialog *dialog, const QString &accept)
{
    auto *box = new QDialogButtonBox(dialog);
    box->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    // Without an accept text the box has only the cancel button, and the dialog's own entries must
    // call accept. Otherwise the accept button is the default one, which Enter presses.
    if (!accept.isEmpty())
        box->addButton(accept, QDialogButtonBox::AcceptRole)->setDefault(true);
    QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return box;
}

// A form dialog's answer once it has run: what `read` takes from its fields when it was
// accepted, else none.
template<typename T>
QCoro::Task<std::optional<T>> formAnswer(QPointer<QDialog> dialog, QCoro::Task<int> running, std::function<T()> read)
{
    // The dialog is already running when it gets here, as the caller passes in the task that run
    // returned.
    const int result = co_await std::move(running);
    // The reader holds plain pointers to the dialog's fields, so it must not run once the dialog
    // is gone.
    if (!dialog)
        co_return std::nullopt;
    // Read on rejection as well, where the value is simply dropped; this way the dialog is
    // released at one place for both outcomes.
    T value = read();
    dialog->deleteLater();
    if (result != QDialog::Accepted)
        co_return std::nullopt;
    co_return value;
}

} // namespace

QDialog *ServerPageTvDialogs::openDialog()
{
    return g_openTvDialog;
}

QCoro::Task<int> ServerPageTvDialogs::run(QDialog *dialog)
{
    // Recorded before the dialog is executed, so openDialog can already return it while it is on
    // screen. A dialog started later takes the place of the earlier one.
    g_openTvDialog = dialog;
    QCoro::Task<int> answering = execDialog(dialog);
    co_return co_await std::move(answering);
}

QCoro::Task<std::optional<TvServerMenuAction>> ServerPageTvDialogs::showMenu(QWidget *parent, QString serverName)
{
    QPointer<QDialog> dialog = makeDialog(parent, serverName, 420);
    auto *column = new QVBoxLayout(dialog);
    column->addWidget(titleLabel(serverName, dialog));
    // Stays empty unless an entry is clicked, so cancelling returns none and the result code of
    // the run is not needed.
    std::optional<TvServerMenuAction> chosen;
    const struct
    {
        TvServerMenuAction action;
        QString text;
    } entries[] = {{TvServerMenuAction::AddRoute, QStringLiteral("添加线路")},
                   {TvServerMenuAction::SwitchRoute, QStringLiteral("修改线路")},
                   {TvServerMenuAction::EditRouteRemark, QStringLiteral("修改线路备注")},
                   {TvServerMenuAction::Relogin, QStringLiteral("重新登录")},
                   {TvServerMenuAction::DeleteServer, QStringLiteral("删除服务器")}};
    for (const auto &entry : entries) {
        // Deleting is set apart from the other entries by a line above it and, further down, by
        // red text.
        if (entry.action == TvServerMenuAction::DeleteServer) {
            auto *divider = new QFrame(dialog);
            divider->setFrameShape(QFrame::HLine);
            column->addWidget(divider);
        }
        auto *button = new QPushButton(entry.text, dialog);
        button->setObjectName(QStringLiteral("tvMenuEntry"));
        button->setFlat(true);
        if (entry.action == TvServerMenuAction::DeleteServer) {
            QPalette palette = button->palette();
            palette.setColor(QPalette::ButtonText, QColor(0xD3, 0x2F, 0x2F));
            button->setPalette(palette);
        }
        const TvServerMenuAction action = entry.action;
        // The choice is stored before accept, because accept ends the run and the coroutine then
        // reads it.
        QObject::connect(button, &QPushButton::clicked, dialog, [&chosen, action, dialog] {
            chosen = action;
            dialog->accept();
        });
        column->addWidget(button);
    }
    column->addWidget(buttons(dialog, QString()));
    auto running = run(dialog);
    co_await std::move(running);
    if (dialog)
        dialog->deleteLater();
    co_return chosen;
}

QCoro::Task<std::optional<QString>> ServerPageTvDialogs::showTextInput(QWidget *parent, QString title, QString label,
                                                                      QString hint, QString initial, bool secret)
{
    QPointer<QDialog> dialog = makeDialog(parent, title, 560);
    auto *column = new QVBoxLayout(dialog);
    column->addWidget(titleLabel(title, dialog));
    auto *form = new QFormLayout;
    QLineEdit *edit = field(form, label, hint, initial, dialog);
    if (secret)
        addSecretToggle(edit, QStringLiteral("显示"), QStringLiteral("隐藏"));
    column->addLayout(form);
    column->addWidget(buttons(dialog, QStringLiteral("保存")));
    // Saving an empty field returns an empty string, while cancelling returns none, so a caller
    // can tell clearing a value from leaving it alone.
    QCoro::Task<std::optional<QString>> answering =
        formAnswer<QString>(dialog, run(dialog), [edit] { return edit->text().trimmed(); });
    co_return co_await std::move(answering);
}

QCoro::Task<std::optional<QString>> ServerPageTvDialogs::pickRoute(QWidget *parent, QString title,
                                                                  QList<ServerPageTvActions::Route> routes,
                                                                  QList<QString> details, QString currentUrl)
{
    // With nothing to choose from no dialog is opened, and the caller sees the same answer as
    // after a cancel.
    if (routes.isEmpty())
        co_return std::nullopt;
    QPointer<QDialog> dialog = makeDialog(parent, title, 680);
    auto *column = new QVBoxLayout(dialog);
    column->addWidget(titleLabel(title, dialog));
    auto *list = new QListWidget(dialog);
    list->setObjectName(QStringLiteral("tvRouteList"));
    list->setMaximumHeight(420);
    for (qsizetype i = 0; i < routes.size(); ++i) {
        // Details are matched to routes by index. If that list is shorter, say two details for
        // three routes, the third row shows its URL on the second line instead.
        auto *item = new QListWidgetItem(routes[i].name + u'\n' + details.value(i, routes[i].url), list);
        // The pick is read back from this role, so the row's visible text can change freely.
        item->setData(Qt::UserRole, routes[i].url);
        // Only currentUrl is trimmed here; the route URLs are expected trimmed, as routesOf
        // delivers them.
        if (routes[i].url == currentUrl.trimmed())
            item->setData(Qt::UserRole + 1, true), item->setIcon(MaterialIcons::icon(u"check", list->palette().color(QPalette::Text)));
    }
    column->addWidget(list);
    column->addWidget(buttons(dialog, QString()));
    std::optional<QString> picked;
    auto choose = [&picked, dialog](QListWidgetItem *item) {
        picked = item->data(Qt::UserRole).toString();
        dialog->accept();
    };
    // A click serves the pointer and activation serves the Enter key, which matters for use with a
    // remote control.
    QObject::connect(list, &QListWidget::itemClicked, dialog, choose);
    QObject::connect(list, &QListWidget::itemActivated, dialog, choose);
    auto running = run(dialog);
    co_await std::move(running);
    if (dialog)
        dialog->deleteLater();
    co_return picked;
}

QCoro::Task<std::optional<ServerPageTvDialogs::RouteDraft>> ServerPageTvDialogs::showRouteEditor(QWidget *parent)
{
    QPointer<QDialog> dialog = makeDialog(parent, QStringLiteral("添加线路"), 560);
    auto *column = new QVBoxLayout(dialog);
    column->addWidget(titleLabel(QStringLiteral("添加线路"), dialog));
    auto *form = new QFormLayout;
    QLineEdit *name = field(form, QStringLiteral("名称"), QStringLiteral("例如：直连 / 备用 / 移动"), {}, dialog);
    QLineEdit *url = field(form, QStringLiteral("地址"), QStringLiteral("例如：https://emby.example.com:8920"), {}, dialog);
    // A hint for on-screen keyboards only; it does not check what is entered.
    url->setInputMethodHints(Qt::ImhUrlCharactersOnly);
    QLineEdit *remark = field(form, QStringLiteral("备注（可选）"), QStringLiteral("例如：移动 / 低延迟"), {}, dialog);
    column->addLayout(form);
    column->addWidget(buttons(dialog, QStringLiteral("保存")));
    // Fields left blank come back as empty strings. An empty remark is turned into none later, by
    // addRoute.
    QCoro::Task<std::optional<RouteDraft>> answering = formAnswer<RouteDraft>(dialog, run(dialog), [name, url, remark] {
        return RouteDraft{name->text().trimmed(), url->text().trimmed(), remark->text().trimmed()};
    });
    co_return co_await std::move(answering);
}

QCoro::Task<std::optional<ServerPageTvDialogs::Login>> ServerPageTvDialogs::showRelogin(QWidget *parent,
                                                                                       QString username)
{
    QPointer<QDialog> dialog = makeDialog(parent, QStringLiteral("重新登录"), 560);
    auto *column = new QVBoxLayout(dialog);
    column->addWidget(titleLabel(QStringLiteral("重新登录"), dialog));
    auto *form = new QFormLayout;
    QLineEdit *user = field(form, QStringLiteral("账号"), {}, username, dialog);
    QLineEdit *password = field(form, QStringLiteral("密码"), {}, {}, dialog);
    addSecretToggle(password, QStringLiteral("显示密码"), QStringLiteral("隐藏密码"));
    column->addLayout(form);
    column->addWidget(buttons(dialog, QStringLiteral("登录")));
    // The password is not trimmed, unlike the user name.
    QCoro::Task<std::optional<Login>> answering = formAnswer<Login>(
        dialog, run(dialog), [user, password] { return Login{user->text().trimmed(), password->text()}; });
    co_return co_await std::move(answering);
}

QCoro::Task<bool> ServerPageTvDialogs::confirmDelete(QWidget *parent, QString serverName)
{
    QPointer<QDialog> dialog = makeDialog(parent, QStringLiteral("删除服务器？"), 420);
    auto *column = new QVBoxLayout(dialog);
    column->addWidget(titleLabel(QStringLiteral("删除服务器？"), dialog));
    auto *text = new QLabel(dialog);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    // The name appears here in full and wraps, whereas dialog titles are cut to one line.
    text->setText(u"将删除“" + serverName + u"”。");
    column->addWidget(text);
    column->addWidget(buttons(dialog, QStringLiteral("删除")));
    auto running = run(dialog);
    const int result = co_await std::move(running);
    if (dialog)
        dialog->deleteLater();
    // Cancel and Escape both end the dialog as rejected, so only the delete button gives true.
    co_return result == QDialog::Accepted;
}

} // namespace tavimo
