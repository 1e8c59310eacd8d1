/*
 * Declares the bottom sheet that edits or deletes one saved server. The sheet is built from the
 * page's services and one ServerProfile, and its getters hand out the controller, fields and
 * buttons for use from outside. Picking an icon and asking the delete question are coroutines, so
 * other events can be handled between their start and their end.
 */
#pragma once

#include "app/pages/server/edit_server_controller.h"
#include "ui/components/bottom_sheet.h"

#include <QCoroTask>

class QLabel;
class QMessageBox;
class QPushButton;
class QToolButton;

namespace tavimo {

class ProgressRing;
class SheetField;

// Name, remark and icon of one saved server, or its deletion.
class EditServerSheet : public BottomSheet
{
    Q_OBJECT
public:
    EditServerSheet(ServerPageServices services, ServerProfile profile, QWidget *parent);
    ~EditServerSheet() override;

    EditServerController *controller() const { return m_controller; }
    SheetField *nameField() const { return m_name; }
    SheetField *remarkField() const { return m_remark; }
    QLabel *iconStatus() const { return m_iconStatus; }
    QToolButton *autoFetchButton() const { return m_autoFetch; }
    QToolButton *pickIconButton() const { return m_pickIcon; }
    QToolButton *clearIconButton() const { return m_clearIcon; }
    QPushButton *deleteButton() const { return m_delete; }
    QPushButton *saveButton() const { return m_save; }
    // The delete question while it is shown.
    QMessageBox *deleteDialog() const { return m_dialog; }

signals:
    void deleteDialogShown(QMessageBox *dialog);

protected:
    // accept() and reject() of a dialog both end in done(), so one override sees either way of
    // closing.
    void done(int result) override;

private:
    void render();
    QCoro::Task<> pickIcon();
    QCoro::Task<> confirmDelete();

    EditServerController *m_controller;
    SheetField *m_name;
    SheetField *m_remark;
    QWidget *m_avatarHolder;
    // Starts null, so code that swaps the avatar must allow for none being there yet.
    QWidget *m_avatar = nullptr;
    QString m_avatarKey;
    QLabel *m_iconStatus;
    QToolButton *m_autoFetch;
    ProgressRing *m_fetchRing;
    QToolButton *m_pickIcon;
    QToolButton *m_clearIcon;
    QPushButton *m_delete;
    QPushButton *m_save;
    // Starts null, so callers of deleteDialog() have to check it.
    QMessageBox *m_dialog = nullptr;
};

} // namespace tavimo
