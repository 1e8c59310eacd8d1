#include "app/desktop_ui/view_models/desktop_detail_view_model.h"

#include "state/app_state.h"
#include "state/server_access.h"

#include <QPointer>

#include <exception>

namespace tavimo {

DesktopDetailViewModel::DesktopDetailViewModel(AppState &appState, MediaItem item, std::optional<ServerProfile> server)
    : m_appState(appState), m_detail(std::move(item)), m_server(std::move(server))
{
}

void DesktopDetailViewModel::release()
{
    m_released = true;
    ++m_generation;
}

QCoro::Task<> DesktopDetailViewModel::load(bool forceRefresh)
{
    Q_UNUSED(forceRefresh); // nothing is cached here yet
    if (m_released)
        co_return;
    const quint64 generation = ++m_generation;
    const std::optional<ServerAccess> access = resolveServerAccess(m_appState, m_server);
    if (!access) {
        m_error = u"Server is not available"_qs;
        emit changed();
        co_return;
    }
    m_loading = true;
    emit changed();
    QPointer<DesktopDetailViewModel> self(this);
    const QString id = m_detail.id.trimmed();
    const bool season = m_detail.type.trimmed().toLower() == u"season";
    try {
        MediaItem item = co_await access->adapter->fetchItemDetail(access->session, id);
        QList<MediaItem> episodes;
        if (season && self && generation == m_generation)
            episodes = (co_await access->adapter->fetchEpisodes(access->session, id)).items;
        if (!self || generation != m_generation)
            co_return;
        m_detail = std::move(item);
        m_episodes = std::move(episodes);
        m_error.clear();
    } catch (const std::exception &e) {
        if (!self || generation != m_generation)
            co_return;
        m_error = QString::fromUtf8(e.what());
    }
    m_loading = false;
    emit changed();
}

} // namespace tavimo
