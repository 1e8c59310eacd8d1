/*
 * Keeps the choice between grid and list for the library page, mirrors it as text in the settings
 * store, and builds cover addresses from the server access that resolves at the moment of the
 * call. A change of layout is announced through changed(), after which layout() gives the new
 * value.
 */
#include "app/pages/library/library_page_controller.h"

#include "core/settings_store.h"
#include "server_adapters/server_adapter.h"
#include "state/app_state.h"
#include "state/server_access.h"

namespace tavimo {

LibraryPageController::LibraryPageController(AppState &appState, QObject *parent)
    : QObject(parent), m_appState(appState)
{
}

LibraryPageLayout LibraryPageController::decodeLayout(const QString &text)
{
    return text.trimmed().toLower() == u"list" ? LibraryPageLayout::list : LibraryPageLayout::grid;
}

void LibraryPageController::restoreLayout()
{
    // Without a stored text the fallback decodes to grid, which is also the initial value, so
    // nothing is emitted then on a fresh controller.
    const LibraryPageLayout stored =
        decodeLayout(m_appState.settingsStore().getString(QString(layoutKey)).value_or(QString()));
    if (stored != m_layout) {
        m_layout = stored;
        emit changed();
    }
}

void LibraryPageController::toggleLayout()
{
    m_layout = m_layout == LibraryPageLayout::grid ? LibraryPageLayout::list : LibraryPageLayout::grid;
    // Emitted before the write: a slot that runs directly finds the new layout() but still the old
    // text in the store.
    emit changed();
    m_appState.settingsStore().setString(QString(layoutKey),
                                         m_layout == LibraryPageLayout::list ? u"list"_qs : u"grid"_qs);
}

bool LibraryPageController::hasCovers() const
{
    return resolveServerAccess(m_appState).has_value();
}

QString LibraryPageController::coverUrl(const QString &libraryId) const
{
    const std::optional<ServerAccess> access = resolveServerAccess(m_appState);
    if (!access)
        return {};
    return access->adapter->imageUrl(access->session, libraryId, 400, u"Primary"_qs);
}

} // namespace tavimo
