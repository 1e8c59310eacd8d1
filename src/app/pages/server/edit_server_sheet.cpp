/*
 * Builds the form for editing one server and binds it to an EditServerController. Typed text goes
 * straight into the controller; its changed signal leads back to render(), which refreshes the
 * avatar, icon status and icon buttons. A finished save or removal arrives as closeRequested and
 * accepts the sheet. Picking an icon and confirming deletion wait on other windows, so both hold a
 * guarded pointer to the sheet and check it before using members again.
 */
#include "app/pages/server/edit_server_sheet.h"

#include "app/pages/server/progress_ring.h"
#include "app/pages/server/server_page_icons.h"
#include "ui/components/material_icons.h"
#include "app/pages/server/sheet_field.h"
#include "core/guarded_task.h"
#include "state/app_state.h"
#include "ui/components/exec_dialog.h"
#include "ui/components/server_icon_avatar.h"
#include "ui/components/snack_bar.h"
#include "app/server_icon_picker/server_icon_library_sheet.h"
#include "ui/components/theme_follower.h"
#include "ui/theme_scope.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <qcorosignal.h>

namespace tavimo {

// The controller is created first, as a child of the sheet, because the fields take their starting
// text from it. The closing render() fills in what the constructor leaves blank: avatar, status
// text and button glyphs.
EditServerSheet::EditServerSheet(ServerPageServices services, ServerProfile profile, QWidget *parent)
    : BottomSheet(parent), m_controller(new EditServerController(services, std::move(profile), this))
{
    setObjectName(u"editServerSheet"_qs);
    applySheetTextColors(this);
    body()->setContentsMargins(16, 8, 16, 16);
    body()->setSpacing(10);
    auto *title = new QLabel(u"编辑服务器"_qs, this);
    QFont titleFont = title->font();
    titleFont.setPixelSize(20);
    titleFont.setBold(true);
    title->setFont(titleFont);
    body()->addWidget(title);

    m_name = new SheetField(u"服务器名称"_qs, this);
    m_name->edit()->setText(m_controller->name());
    // textEdited fires for user typing and not for setText, so filling the field does not write
    // back. The name is part of the avatar, hence the render; the remark below affects nothing
    // that render() draws.
    connect(m_name->edit(), &QLineEdit::textEdited, this, [this](const QString &text) {
        m_controller->setName(text);
        render();
    });
    body()->addWidget(m_name);
    m_remark = new SheetField(u"备注（可选，小字显示）"_qs, this);
    m_remark->edit()->setText(m_controller->remark());
    connect(m_remark->edit(), &QLineEdit::textEdited, this,
            [this](const QString &text) { m_controller->setRemark(text); });
    body()->addWidget(m_remark);

    auto *iconRow = new QHBoxLayout;
    iconRow->setSpacing(10);
    m_avatarHolder = new QWidget(this);
    m_avatarHolder->setFixedSize(32, 32);
    // Constructing the layout with the holder as parent installs it there, which lets render() add
    // the avatar through layout().
    new QHBoxLayout(m_avatarHolder);
    m_avatarHolder->layout()->setContentsMargins(0, 0, 0, 0);
    iconRow->addWidget(m_avatarHolder);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(new QLabel(u"服务器图标"_qs, this));
    m_iconStatus = new QLabel(this);
    followSchemeColor(m_iconStatus, &ColorScheme::onSurfaceVariant);
    QFont small = m_iconStatus->font();
    small.setPixelSize(12);
    m_iconStatus->setFont(small);
    texts->addWidget(m_iconStatus);
    iconRow->addLayout(texts, 1);
    const auto button = [this](const QString &tip, const QString &name) {
        auto *b = new QToolButton(this);
        b->setObjectName(name);
        b->setToolTip(tip);
        // The buttons have no text, so the tooltip doubles as the name for assistive technology.
        b->setAccessibleName(tip);
        b->setAutoRaise(true);
        b->setIconSize(QSize(20, 20));
        return b;
    };
    m_autoFetch = button(u"自动获取 favicon"_qs, u"autoFetchIcon"_qs);
    // The ring is a child of the button and is placed in its coordinates, over the spot where the
    // glyph is drawn; render() shows one or the other.
    m_fetchRing = new ProgressRing(18, m_autoFetch);
    m_fetchRing->move(5, 5);
    m_pickIcon = button(u"从图标库选择"_qs, u"pickIcon"_qs);
    m_clearIcon = button(u"清除图标"_qs, u"clearIcon"_qs);
    iconRow->addWidget(m_autoFetch);
    iconRow->addWidget(m_pickIcon);
    iconRow->addWidget(m_clearIcon);
    body()->addLayout(iconRow);
    connect(m_autoFetch, &QToolButton::clicked, this, [this] { startGuarded(m_controller->autoFetchIcon()); });
    connect(m_pickIcon, &QToolButton::clicked, this, [this] { startGuarded(pickIcon()); });
    connect(m_clearIcon, &QToolButton::clicked, this, [this] { m_controller->clearIcon(); });

    body()->addSpacing(14);
    auto *actions = new QHBoxLayout;
    actions->setSpacing(12);
    m_delete = new QPushButton(u"删除"_qs, this);
    m_delete->setObjectName(u"delete"_qs);
    m_delete->setMinimumHeight(40);
    m_save = new QPushButton(u"保存"_qs, this);
    m_save->setObjectName(u"save"_qs);
    m_save->setDefault(true);
    m_save->setMinimumHeight(40);
    actions->addWidget(m_delete, 1);
    actions->addWidget(m_save, 1);
    body()->addLayout(actions);
    connect(m_delete, &QPushButton::clicked, this, [this] { startGuarded(confirmDelete()); });
    connect(m_save, &QPushButton::clicked, this, [this] { startGuarded(m_controller->save()); });

    connect(m_controller, &EditServerController::changed, this, &EditServerSheet::render);
    connect(m_controller, &EditServerController::closeRequested, this, &EditServerSheet::accept);
    // The message goes to the parent widget, so it does not depend on this sheet staying open;
    // without a parent the sheet shows it itself.
    connect(m_controller, &EditServerController::snackRequested, this,
            [this](const QString &text) { SnackBar::show(parentWidget() ? parentWidget() : this, text); });
    render();
}

// Runs before the base destructor deletes the child controller, so the controller is already
// marked closed while the rest is torn down.
EditServerSheet::~EditServerSheet()
{
    m_controller->close();
}

void EditServerSheet::done(int result)
{
    // Closed before the base class finishes the sheet, so a save, removal or fetch that completes
    // later emits nothing towards it.
    m_controller->close();
    BottomSheet::done(result);
}

void EditServerSheet::render()
{
    // The avatar is rebuilt when icon or name differ from the last pass, not when a fetch merely
    // starts or ends. The newline keeps the parts apart: icon "a" with name "bc" gives a different
    // key from icon "ab" with name "c".
    const QString key = m_controller->iconUrl().value_or(QString()) + u'\n' + m_controller->name();
    if (!m_avatar || key != m_avatarKey) {
        // Deleting the widget also takes it out of the holder's layout, so the new one does not
        // sit beside it.
        delete m_avatar;
        m_avatar = new ServerIconAvatar(m_controller->iconUrl(), m_controller->name(), 16, m_avatarHolder);
        m_avatarHolder->layout()->addWidget(m_avatar);
        m_avatarKey = key;
    }
    m_iconStatus->setText(m_controller->iconStatusText());
    const bool fetching = m_controller->fetching();
    if (fetching)
        MaterialIcons::set(m_autoFetch, {});
    else
        setServerPageIcon(m_autoFetch, ServerPageGlyph::Globe);
    // Disabling the button stops repeated clicks, matching the controller's own refusal of a
    // second fetch.
    m_autoFetch->setEnabled(!fetching);
    m_fetchRing->setVisible(fetching);
    setServerPageIcon(m_pickIcon, ServerPageGlyph::Library);
    setServerPageIcon(m_clearIcon, ServerPageGlyph::Clear);
}

QCoro::Task<> EditServerSheet::pickIcon()
{
    AppState &state = m_controller->appState();
    QPointer<EditServerSheet> self(this);
    const ServerIconLibraryOperations operations = ServerIconLibraryOperations::of(state);
    auto picking =
        ServerIconLibrarySheet::pick(this, state, operations, m_controller->iconUrl().value_or(QString()));
    const std::optional<QString> picked = co_await std::move(picking);
    // m_controller is reached through the sheet, so the check must come first. A pick without a
    // value is passed on too, and the controller ignores it.
    if (self)
        m_controller->applyPickedIcon(picked);
}

QCoro::Task<> EditServerSheet::confirmDelete()
{
    // One question at a time: m_dialog is set before the first suspension, so a second click ends
    // here while the dialog is up.
    if (m_dialog)
        co_return;
    QPointer<EditServerSheet> self(this);
    auto *dialog = new QMessageBox(this);
    dialog->setObjectName(u"deleteServerDialog"_qs);
    dialog->setWindowTitle(u"删除服务器？"_qs);
    dialog->setText(u"删除服务器？"_qs);
    dialog->setInformativeText(m_controller->deleteQuestion());
    dialog->setIcon(QMessageBox::NoIcon);
    QPushButton *cancel = dialog->addButton(u"取消"_qs, QMessageBox::RejectRole);
    cancel->setFlat(true);
    QPushButton *confirm = dialog->addButton(u"删除"_qs, QMessageBox::AcceptRole);
    confirm->setDefault(true);
    // The answer is shared between the click handler and this coroutine because the dialog deletes
    // itself on closing and cannot be asked afterwards. It starts as false, so closing without
    // pressing the confirm button counts as no.
    auto answeredYes = std::make_shared<bool>(false);
    connect(dialog, &QMessageBox::buttonClicked, dialog,
            [answeredYes, confirm](QAbstractButton *clicked) { *answeredYes = clicked == confirm; });
    m_dialog = dialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // QCoro tasks start at once, so execDialog has run to its first suspension before the signal
    // hands out the dialog. Awaiting it directly would delay the signal until after the answer.
    QCoro::Task<int> asking = execDialog(dialog);
    emit deleteDialogShown(dialog);
    co_await std::move(asking);
    const bool yes = *answeredYes;
    if (!self)
        co_return;
    // Cleared before the removal starts, so if that throws, the delete button can ask again.
    m_dialog = nullptr;
    if (yes) {
        // On success the controller emits closeRequested, which accepts the sheet; nothing here
        // may touch members after this wait.
        auto removing = m_controller->remove();
        co_await std::move(removing);
    }
}

} // namespace tavimo
