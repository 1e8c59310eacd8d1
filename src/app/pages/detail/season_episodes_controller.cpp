/*
 * Loads the episodes of one season and, for a season that isn't synthetic, the season's own
 * details. State is reported through changed(), once at the start and once at the end. Episodes
 * are required and their failure becomes the error text, while the details are optional.
 */
#include "app/pages/detail/season_episodes_controller.h"

#include "core/user_failure_text.h"

#include <QPointer>

namespace tavimo {

SeasonEpisodesController::SeasonEpisodesController(SeasonEpisodesArgs args, AppState &appState,
                                                   DetailPageServices services, QObject *parent)
    : QObject(parent), m_args(std::move(args)), m_appState(appState), m_services(std::move(services))
{
}

std::optional<ServerAccess> SeasonEpisodesController::access() const
{
    return resolveServerAccess(m_appState, m_args.server);
}

QCoro::Task<> SeasonEpisodesController::load()
{
    QPointer<SeasonEpisodesController> self(this);
    m_loading = true;
    m_error.reset();
    emit changed();
    // Separates two failures: incomplete credentials read as not connected, complete ones without
    // usable access as an unsupported server.
    if (!detail_page::credentialsFor(m_appState, m_args.server).complete()) {
        m_error = detail_page::notConnectedText.toString();
        m_loading = false;
        emit changed();
        co_return;
    }
    const std::optional<ServerAccess> access = this->access();
    if (!access) {
        m_error = detail_page::unsupportedServerText.toString();
        m_loading = false;
        emit changed();
        co_return;
    }
    // Copied before the first wait, because m_args may be gone or changed when the coroutine
    // resumes.
    const QString seasonId = m_args.season.id;
    try {
        const PagedResult<MediaItem> page = co_await access->adapter->fetchEpisodes(access->session, seasonId);
        if (!self)
            co_return;
        const QList<MediaItem> episodes = detail_page::orderedEpisodes(page.items);
        std::optional<MediaItem> season;
        if (!m_args.syntheticSeason) {
            // A failure here is swallowed, so the episodes still appear without season details.
            try {
                season = co_await access->adapter->fetchItemDetail(access->session, seasonId);
            } catch (...) {
                season.reset();
            }
            // Placed after the inner catch to cover both success and failure of that request.
            if (!self)
                co_return;
        }
        // Stored only after both requests, so observers never see new episodes beside old season
        // details.
        m_episodes = episodes;
        m_seasonDetail = season;
    } catch (...) {
        if (!self)
            co_return;
        m_error = shownFailureMessage(std::current_exception(), FailureLanguage::zh, u"detail");
    }
    m_loading = false;
    emit changed();
}

QCoro::Task<> SeasonEpisodesController::openEpisode(MediaItem episode)
{
    // Without this service, choosing an episode does nothing.
    if (!m_services.openEpisode)
        co_return;
    QCoro::Task<> opening = m_services.openEpisode(std::move(episode));
    co_await std::move(opening);
}

} // namespace tavimo
