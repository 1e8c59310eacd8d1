#pragma once

#include "ui/components/bottom_sheet.h"
#include "app/server_icon_picker/server_icon_library_operations.h"

#include <QCoroTask>

class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace tavimo {

class AppState;

// Adds, removes and reorders the icon-library addresses; rebuilt on every notification of the
// application state, which holds the addresses.
class ServerIconLibraryManagerSheet : public BottomSheet
{
    Q_OBJECT
public:
    ServerIconLibraryManagerSheet(AppState &state, ServerIconLibraryOperations operations, QWidget *parent);

    QLineEdit *addressField() const { return m_field; }
    QPushButton *addButton() const { return m_addButton; }
    QListWidget *list() const { return m_list; }
    QLabel *emptyLine() const { return m_empty; }
    bool adding() const { return m_adding; }

    // The manager's add action: trims the field, adds, clears it on success or explains.
    QCoro::Task<> addUrl();
    void removeAt(int index);

private:
    void rebuild();
    void onRowsMoved(int from, int to);

    ServerIconLibraryOperations m_operations;
    QLineEdit *m_field;
    QPushButton *m_addButton;
    QProgressBar *m_busy;
    QLabel *m_empty;
    QListWidget *m_list;
    bool m_adding = false;
    bool m_rebuilding = false;
};

} // namespace tavimo
