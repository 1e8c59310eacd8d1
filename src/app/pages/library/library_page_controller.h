#pragma once

#include <QObject>
#include <QString>

namespace tavimo {

class AppState;

enum class LibraryPageLayout { grid, list };

// The library page's own state: its layout, kept under "library_page_layout_v1". Everything
// else comes from the application state at each build.
class LibraryPageController : public QObject
{
    Q_OBJECT
public:
    static constexpr QLatin1StringView layoutKey{"library_page_layout_v1"};

    explicit LibraryPageController(AppState &appState, QObject *parent = nullptr);

    // A stored text of "list" in any case, blanks around it allowed, gives list; anything else grid.
    static LibraryPageLayout decodeLayout(const QString &text);

    AppState &appState() const { return m_appState; }
    LibraryPageLayout layout() const { return m_layout; }
    void restoreLayout();
    void toggleLayout();
    // Whether covers can be drawn: an Emby-like active server with its access data.
    bool hasCovers() const;
    QString coverUrl(const QString &libraryId) const;

signals:
    void changed();

private:
    AppState &m_appState;
    LibraryPageLayout m_layout = LibraryPageLayout::grid;
};

} // namespace tavimo
