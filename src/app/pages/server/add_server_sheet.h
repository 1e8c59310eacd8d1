/*
 * Declares a bottom sheet that gathers its form widgets and an AddServerController in one class.
 * The const accessors hand out the stored pointers themselves, so a caller works on the live
 * widgets rather than on copies. Segment buttons and fields sit in lists indexed by the
 * controller's enums, which ties the order of those lists to the enum values. Bulk import leaves
 * the sheet as a signal, while picking an icon and submitting are coroutines.
 */
#pragma once

#include "app/pages/server/add_server_controller.h"
#include "ui/components/bottom_sheet.h"

#include <QCoroTask>
#include <QList>

class QButtonGroup;
class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;

namespace tavimo {

class ProgressRing;
class SheetField;

// The sheet in which a server of any type is added; the rules live in AddServerController.
class AddServerSheet : public BottomSheet
{
    Q_OBJECT
public:
    AddServerSheet(ServerPageServices services, QWidget *parent);
    ~AddServerSheet() override;

    AddServerController *controller() const { return m_controller; }
    // The enum's integer value is the list index: the enumerator with value 2 returns the third
    // entry. QList::at needs an index inside the list and gives no null for a missing entry.
    SheetField *field(AddServerController::Field field) const { return m_fields.at(int(field)); }
    QPushButton *typeSegment(MediaServerType type) const { return m_typeSegments.at(int(type)); }
    QPushButton *plexModeSegment(AddServerController::PlexAddMode mode) const { return m_modeSegments.at(int(mode)); }
    QToolButton *bulkImportButton() const { return m_bulkImport; }
    QComboBox *schemeChoice() const { return m_scheme; }
    QToolButton *autoFetchButton() const { return m_autoFetch; }
    QToolButton *pickIconButton() const { return m_pickIcon; }
    QToolButton *clearIconButton() const { return m_clearIcon; }
    QLabel *iconStatus() const { return m_iconStatus; }
    QLabel *fetchStatus() const { return m_fetchStatus; }
    QPushButton *plexLoginButton() const { return m_plexLogin; }
    QPushButton *plexTokenLoginButton() const { return m_plexTokenLogin; }
    QLabel *plexPinLine() const { return m_pinLine; }
    QLabel *plexErrorLine() const { return m_plexErrorLine; }
    QComboBox *plexServerChoice() const { return m_resourceChoice; }
    QLabel *plexConnectionLine() const { return m_connectionLine; }
    QPushButton *submitButton() const { return m_submit; }
    ProgressRing *submitRing() const { return m_submitRing; }

    // Tall enough for the whole form; the sheet caps it at the window's height.

signals:
    // "批量导入": the page closes this sheet and opens the text import.
    void bulkImportRequested();

protected:
    void done(int result) override;

private:
    void build();
    void render();
    // Both coroutines can resume after the sheet has been destroyed, so members may be used after
    // a co_await once the sheet is known to be alive.
    QCoro::Task<> pickIcon();
    QCoro::Task<> submit();

    AddServerController *m_controller;
    bool m_rendering = false;
    // Entries must be appended in enum order, one for each value an accessor may be asked for.
    QList<SheetField *> m_fields;
    QList<QPushButton *> m_typeSegments;
    QList<QPushButton *> m_modeSegments;
    QToolButton *m_bulkImport;
    QWidget *m_plexSection;
    QWidget *m_plexAccountBox;
    QPushButton *m_plexLogin;
    ProgressRing *m_plexLoginRing;
    QLabel *m_pinLine;
    QLabel *m_plexErrorLine;
    QWidget *m_resourceBox;
    QComboBox *m_resourceChoice;
    QLabel *m_resourceError;
    QLabel *m_connectionLine;
    QWidget *m_iconRow;
    QWidget *m_avatarHolder;
    // Null until a first avatar exists; the other pointer members have no initializer and must be
    // assigned before an accessor reads them.
    QWidget *m_avatar = nullptr;
    QString m_avatarKey;
    QLabel *m_iconStatus;
    QToolButton *m_autoFetch;
    QToolButton *m_pickIcon;
    QToolButton *m_clearIcon;
    QWidget *m_tokenBox;
    QPushButton *m_plexTokenLogin;
    ProgressRing *m_plexTokenRing;
    QAction *m_tokenEye;
    QWidget *m_fetchRow;
    ProgressRing *m_fetchRing;
    QLabel *m_fetchStatus;
    QWidget *m_addressRow;
    QComboBox *m_scheme;
    QAction *m_defaultPort;
    QAction *m_passwordEye;
    QPushButton *m_submit;
    ProgressRing *m_submitRing;
    bool m_passwordShown = false;
    bool m_tokenShown = false;
};

} // namespace tavimo
