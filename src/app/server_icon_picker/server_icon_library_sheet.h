#pragma once

#include "ui/components/bottom_sheet.h"
#include "app/server_icon_picker/icon_list.h"
#include "app/server_icon_picker/server_icon_library_operations.h"
#include "image_services/server_icon_library.h"

#include <QCoroTask>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace tavimo {

class AppState;

// Picks a server icon from the user's icon libraries: loads them all, merges their icons,
// filters by name, marks the icon in use and closes with the chosen address. Notices changes
// of the address list and loads again (addresses loaded before answer from memory).
class ServerIconLibrarySheet : public BottomSheet
{
    Q_OBJECT
public:
    static constexpr QLatin1StringView allLibraries{"__all__"};

    // What the sheet shows for a load result and a selection.
    struct View
    {
        QList<ServerIconLibrarySource> loaded;
        int failureCount = 0;
        QString effectiveSelection;
        QList<ServerIconEntry> icons;
        // Set only with at least two libraries loaded: icon address -> library label.
        IconList::Labels labels;
    };
    static View derive(const std::optional<ServerIconLibraries> &result, const QString &selected);

    ServerIconLibrarySheet(AppState &state, ServerIconLibraryOperations operations, QString currentIconUrl,
                           QWidget *parent);

    // Opens the sheet and waits: the picked icon's address, or none when dismissed.
    static QCoro::Task<std::optional<QString>> pick(QWidget *context, AppState &state,
                                                    ServerIconLibraryOperations operations,
                                                    QString currentIconUrl);

    std::optional<QString> pickedUrl() const { return m_picked; }
    bool loading() const { return m_pending; }
    QString selectedLibrary() const { return m_selected; }
    void selectLibrary(const QString &id);
    void refresh();
    QCoro::Task<> openLibraryManager();

    QComboBox *libraryChoice() const { return m_choice; }
    QLineEdit *searchField() const { return m_search; }
    QLabel *warningLine() const { return m_warning; }
    QStackedWidget *listArea() const { return m_area; }
    IconList *iconList() const { return m_list; }
    QLabel *listMessage() const { return m_message; }
    QPushButton *addLibraryButton() const { return m_addLibrary; }

private:
    void loadLibraries(bool refresh);
    void onUrlsChanged();
    void render();

    AppState &m_state;
    ServerIconLibraryOperations m_operations;
    QString m_currentIconUrl;
    QStringList m_urlsSnapshot;
    std::optional<ServerIconLibraries> m_result;
    std::optional<QString> m_loadError;
    bool m_pending = false;
    quint64 m_generation = 0;
    QString m_selected = QString(allLibraries);
    std::optional<QString> m_picked;
    QList<QString> m_choiceIds;

    QComboBox *m_choice;
    QLabel *m_choiceLabel;
    QLineEdit *m_search;
    QWidget *m_warningRow;
    QLabel *m_warning;
    QStackedWidget *m_area;
    QWidget *m_progress;
    QLabel *m_message;
    QPushButton *m_addLibrary;
    IconList *m_list;
};

} // namespace tavimo
