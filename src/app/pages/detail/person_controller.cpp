/*
 * Loads one person and a list of their works from the server the page arguments point to, and
 * holds the result for a view to read. Each change of state is announced through one signal
 * without details, so a view reads everything again. Loading is a coroutine that may outlive the
 * controller, hence the checks after its waits. Opening a work is handed to a service passed in
 * from outside.
 */
#include "app/pages/detail/person_controller.h"

#include "app/pages/detail/detail_formatters.h"
#include "core/guarded_task.h"
#include "core/user_failure_text.h"

#include <QPointer>

namespace tavimo {

namespace {

constexpr QStringView invalidPersonText = u"无效的人员 ID";

} // namespace

PersonController::PersonController(PersonPageArgs args, AppState &appState, DetailPageServices services,
                                   QObject *parent)
    : QObject(parent), m_args(std::move(args)), m_appState(appState), m_services(std::move(services))
{
}

std::optional<ServerAccess> PersonController::access() const
{
    return resolveServerAccess(m_appState, m_args.server);
}

QString PersonController::title() const
{
    // A loaded name that is blank doesn't count; the name from the arguments and then a fixed word
    // follow.
    if (m_person) {
        const QString name = m_person->name.trimmed();
        if (!name.isEmpty())
            return name;
    }
    const QString given = m_args.personName.trimmed();
    return given.isEmpty() ? u"演职人员"_qs : given;
}

QString PersonController::photoUrl() const
{
    const QString id = m_args.personId.trimmed();
    const std::optional<ServerAccess> a = access();
    // An empty result tells the view that there is no picture to request.
    if (!a || id.isEmpty())
        return {};
    return a->adapter->personImageUrl(a->session, 1200, id);
}

QString PersonController::posterUrl(const MediaItem &work) const
{
    const std::optional<ServerAccess> a = access();
    return a ? a->adapter->imageUrl(a->session, work.id, 520, u"Primary"_qs) : QString();
}

QString PersonController::workYear(const MediaItem &work)
{
    return detail_format::mediaYearText(work);
}

bool PersonController::updateArgs(PersonPageArgs args)
{
    // Must be worked out before the move below empties args. Different blanks around the id, or
    // just another name, don't cause a reload.
    const bool reload = args.personId.trimmed() != m_args.personId.trimmed() || args.server != m_args.server;
    m_args = std::move(args);
    if (reload)
        startGuarded(load());
    return reload;
}

QCoro::Task<> PersonController::load()
{
    // The controller can be destroyed while the coroutine is suspended, so after a wait no member
    // may be touched until this pointer is checked.
    QPointer<PersonController> self(this);
    const QString id = m_args.personId.trimmed();
    if (id.isEmpty()) {
        m_loading = false;
        m_error = invalidPersonText.toString();
        emit changed();
        co_return;
    }
    m_loading = true;
    m_error.reset();
    emit changed();
    const std::optional<ServerAccess> access = this->access();
    if (!access) {
        m_loading = false;
        m_error = detail_page::notConnectedText.toString();
        emit changed();
        co_return;
    }
    try {
        MediaItem person = co_await access->adapter->fetchItemDetail(access->session, id);
        // Asks for the first worksLimit movies and series with this person, latest premiere first.
        FetchItemsOptions options;
        options.personIds = {id};
        options.sortBy = u"PremiereDate"_qs;
        options.sortOrder = u"Descending"_qs;
        options.startIndex = 0;
        const QString types = u"Movie,Series"_qs;
        PagedResult<MediaItem> works = co_await access->adapter->fetchItems(access->session, types, worksLimit, options);
        // One check covers both requests, since only locals are used between them. Storing both
        // results afterwards means a failure of the second request leaves the earlier person and
        // works untouched.
        if (!self)
            co_return;
        m_person = std::move(person);
        m_works = std::move(works.items);
        emit changed();
    } catch (...) {
        if (!self)
            co_return;
        m_error = shownFailureMessage(std::current_exception(), FailureLanguage::zh, u"detail");
        emit changed();
    }
    // A slot run by changed() may have destroyed the controller, so it is checked once more before
    // the loading flag is cleared.
    if (!self)
        co_return;
    m_loading = false;
    emit changed();
}

// The work is taken by value so that the coroutine owns it, even if the list it came from is
// replaced meanwhile. Without a service nothing happens.
QCoro::Task<> PersonController::openWork(MediaItem work)
{
    if (!m_services.openItem)
        co_return;
    QCoro::Task<> opening = m_services.openItem(std::move(work));
    co_await std::move(opening);
}

} // namespace tavimo
