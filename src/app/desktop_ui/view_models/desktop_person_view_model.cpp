/*
 * Loads a person's detail and their movies and series side by side and keeps the outcome for a
 * view to read when changed() fires. load() settles the id and the server access first, then
 * starts two helper coroutines that turn their own failures into empty results, and stores both
 * results together once the second has arrived. State is shared through plain members, so readers
 * see the old person and works until that point. dispose() only silences the notifications.
 */
#include "app/desktop_ui/view_models/desktop_person_view_model.h"

#include "app/desktop_ui/models/desktop_failure_text.h"
#include "server_adapters/server_adapter.h"
#include "state/app_state.h"

#include <QSet>

namespace tavimo {

namespace {

// Takes its arguments by value so that the coroutine frame owns them while the request is
// suspended. Failure becomes nullopt here, so that a failed detail does not cost the caller the
// works fetched beside it.
QCoro::Task<std::optional<MediaItem>> fetchDetail(std::shared_ptr<MediaServerAdapter> adapter,
                                                  ServerAuthSession session, QString id)
{
    try {
        QCoro::Task<MediaItem> fetching = adapter->fetchItemDetail(session, id);
        co_return co_await std::move(fetching);
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

// Asks for the newest premieres first; uniqueById later keeps that order. Only the items of the
// one page requested are used.
QCoro::Task<QList<MediaItem>> fetchWorks(std::shared_ptr<MediaServerAdapter> adapter, ServerAuthSession session,
                                         QString id)
{
    try {
        FetchItemsOptions options;
        options.personIds = {id};
        options.sortBy = u"PremiereDate"_qs;
        options.sortOrder = u"Descending"_qs;
        const QString types = u"Movie,Series"_qs;
        QCoro::Task<PagedResult<MediaItem>> fetching =
            adapter->fetchItems(session, types, DesktopPersonViewModel::worksLimit, options);
        co_return (co_await std::move(fetching)).items;
    } catch (const std::exception &) {
        co_return QList<MediaItem>{};
    }
}

} // namespace

DesktopPersonViewModel::DesktopPersonViewModel(AppState &appState, QString personId, QString personName,
                                               std::optional<ServerProfile> server)
    : m_appState(appState), m_personId(std::move(personId)), m_server(std::move(server)),
      m_personName(personName.trimmed())
{
}

// The name given at construction stands in until a person is loaded, and also when the loaded name
// is blank.
QString DesktopPersonViewModel::displayName() const
{
    const QString name = m_person ? m_person->name.trimmed() : QString();
    return name.isEmpty() ? m_personName : name;
}

QList<MediaItem> DesktopPersonViewModel::uniqueById(const QList<MediaItem> &items)
{
    QList<MediaItem> out;
    QSet<QString> seen;
    for (const MediaItem &item : items) {
        // Ids are compared trimmed, but the item is kept as it came: "7", " 7 ", "", "9" gives the
        // first and the last.
        const QString id = item.id.trimmed();
        if (id.isEmpty() || seen.contains(id))
            continue;
        seen.insert(id);
        out.append(item);
    }
    return out;
}

void DesktopPersonViewModel::safeNotify()
{
    if (!m_disposed)
        emit changed();
}

void DesktopPersonViewModel::dispose()
{
    m_disposed = true;
}

QCoro::Task<> DesktopPersonViewModel::load(bool forceRefresh)
{
    if (m_loading && !forceRefresh)
        co_return;
    const QString id = m_personId.trimmed();
    // Checked before m_loading is set, so this exit has no loading state to undo.
    if (id.isEmpty()) {
        m_error = u"Invalid person id"_qs;
        safeNotify();
        co_return;
    }
    // Held in the coroutine frame across both awaits; without a shared owner this call throws.
    const std::shared_ptr<DesktopPersonViewModel> self = shared_from_this();
    m_loading = true;
    m_error.reset();
    safeNotify();
    const std::optional<ServerAccess> access = resolveServerAccess(m_appState, m_server);
    if (!access) {
        m_loading = false;
        m_error = u"No active media server session"_qs;
        safeNotify();
        co_return;
    }
    m_access = access;
    try {
        // Both requests are in flight before either is awaited.
        QCoro::Task<std::optional<MediaItem>> detail = fetchDetail(access->adapter, access->session, id);
        QCoro::Task<QList<MediaItem>> works = fetchWorks(access->adapter, access->session, id);
        std::optional<MediaItem> person = co_await std::move(detail);
        QList<MediaItem> found = co_await std::move(works);
        // Assigned only after both awaits, so no reader meets a new person beside old works.
        m_person = std::move(person);
        m_works = uniqueById(found);
    } catch (const std::exception &) {
        m_error = desktopFailureText(std::current_exception(),
                                     desktopUiLanguageFromCode(m_appState.settings().desktopUiLanguage));
        // Both are cleared, so this error does not stand beside results of an earlier load.
        m_person.reset();
        m_works.clear();
    }
    m_loading = false;
    safeNotify();
}

} // namespace tavimo
