#pragma once

#include "app/desktop_ui/models/desktop_ui_language.h"
#include "app/desktop_ui/pages/desktop_grid_page_frame.h"
#include "app/desktop_ui/panels/desktop_card_grid.h"
#include "server_api/services/media_item.h"

#include <functional>

namespace tavimo {

class AppState;

// The local favourites of one home rail as a grid of posters. The list is fixed when the page
// opens; removing a favourite takes its card out at once.
class DesktopFavoritesItemsPage : public DesktopGridPageFrame
{
    Q_OBJECT
public:
    struct Favorites
    {
        std::function<bool(const QString &)> isFavorite;
        std::function<void(const QString &)> toggle;
    };
    static inline const DesktopCardGrid::Layout gridLayout{176, 2, 8, 0.58, 16, 0};

    DesktopFavoritesItemsPage(AppState &appState, const QString &title, const QList<MediaItem> &items,
                              DesktopUiLanguage language, Favorites favorites,
                              std::function<void(const MediaItem &)> openItem, QWidget *parent = nullptr);

    // Blank ids dropped; a repeated id (trimmed) keeps the first place and the later item.
    static QList<MediaItem> uniqueItems(const QList<MediaItem> &items);
    const QList<MediaItem> &allItems() const { return m_allItems; }
    QList<MediaItem> shownItems() const;
    DesktopCardGrid *grid() const { return m_grid; }
    QString bodyMessage() const { return m_message; }

private:
    void rebuildBody();

    AppState &m_appState;
    QList<MediaItem> m_allItems;
    DesktopUiLanguage m_language;
    Favorites m_favorites;
    DesktopCardGrid *m_grid = nullptr;
    QString m_message;
};

} // namespace tavimo
