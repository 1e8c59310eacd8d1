/*
 * Shows those items of a given list that the isFavorite hook accepts as poster cards, or a note
 * when none is left. The list is cleaned of blank and repeated ids once, in the constructor; after
 * that each rebuild asks the hook again. A card's heart calls the toggle hook and queues a
 * rebuild, so the hook's answer, not a flag kept here, decides whether the card stays.
 */
#include "app/desktop_ui/pages/desktop_favorites_items_page.h"

#include "app/desktop_ui/pages/desktop_palette_text.h"
#include "state/app_state.h"

#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace tavimo {

DesktopFavoritesItemsPage::DesktopFavoritesItemsPage(AppState &appState, const QString &title,
                                                     const QList<MediaItem> &items, DesktopUiLanguage language,
                                                     Favorites favorites, std::function<void(const MediaItem &)> openItem,
                                                     QWidget *parent)
    : DesktopGridPageFrame(title, std::move(openItem), parent), m_appState(appState), m_allItems(uniqueItems(items)), m_language(language),
      m_favorites(std::move(favorites))
{
    setObjectName(u"desktopFavoritesItemsPage"_qs);
    rebuildBody();
}

QList<MediaItem> DesktopFavoritesItemsPage::uniqueItems(const QList<MediaItem> &items)
{
    QList<MediaItem> out;
    // Maps a trimmed id to its index in the result. For the ids "a", "b", " a " the third item
    // overwrites index 0 and the result is " a ", "b"; the item keeps its id untrimmed.
    QHash<QString, qsizetype> place;
    for (const MediaItem &item : items) {
        const QString key = item.id.trimmed();
        if (key.isEmpty())
            continue;
        if (const auto it = place.constFind(key); it != place.constEnd()) {
            out[*it] = item;
            continue;
        }
        place.insert(key, out.size());
        out << item;
    }
    return out;
}

QList<MediaItem> DesktopFavoritesItemsPage::shownItems() const
{
    QList<MediaItem> out;
    // Without an isFavorite hook nothing counts as a favourite and the page shows its empty note.
    for (const MediaItem &item : m_allItems)
        if (m_favorites.isFavorite && m_favorites.isFavorite(item.id))
            out << item;
    return out;
}

void DesktopFavoritesItemsPage::rebuildBody()
{
    const QList<MediaItem> shown = shownItems();
    m_message.clear();
    if (shown.isEmpty()) {
        // The grid is deleted by setBody below, so the pointer must not survive it.
        m_grid = nullptr;
        m_message = DesktopUiLanguageX::pick(m_language, u"No favorites"_qs, u"暂无收藏"_qs);
        setBody(new DesktopPaletteText(m_message, 14, DesktopPaletteText::Role::muted, false, Qt::AlignCenter));
        return;
    }
    if (!m_grid) {
        m_grid = new DesktopCardGrid(gridLayout);
        setBody(m_grid);
    }
    const std::optional<ServerAccess> access = resolveServerAccess(m_appState);
    QPointer<DesktopFavoritesItemsPage> self(this);
    // The cards' callbacks hold copies of the hooks and can call toggle even if the page has gone;
    // only the rebuild needs the page.
    const Favorites favorites = m_favorites;
    m_grid->setCards(int(shown.size()), [self, shown, access, favorites](int i) {
        const MediaItem &item = shown.at(i);
        DesktopMediaCardInputs c = itemCard(self.data(), item, access);
        c.onToggleFavorite = [self, favorites, id = item.id] {
            if (favorites.toggle)
                favorites.toggle(id);
            // The card that was clicked goes with the rebuild: after its click has returned.
            if (self)
                QTimer::singleShot(0, self, [self] {
                    if (self)
                        self->rebuildBody();
                });
        };
        c.isFavorite = favorites.isFavorite && favorites.isFavorite(item.id);
        c.width = 160;
        c.aspectRatio = 2.0 / 3.0;
        c.showProgress = false;
        c.showTitle = true;
        c.showBadge = true;
        c.subtitleMaxLines = 1;
        return c;
    });
}

} // namespace tavimo
