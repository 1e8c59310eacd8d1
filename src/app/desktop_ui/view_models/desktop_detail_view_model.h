#pragma once

#include "server_api/services/media_item.h"
#include "state/server_profile.h"

#include <QCoroTask>
#include <QList>
#include <QObject>

#include <optional>

namespace tavimo {

class AppState;

// What the detail section shows of one item: the item as the server describes it and, for a
// season, its episodes. The workspace owns one per opened detail and releases it when it leaves;
// a released model notifies nobody and drops late results.
class DesktopDetailViewModel : public QObject
{
    Q_OBJECT
public:
    DesktopDetailViewModel(AppState &appState, MediaItem item, std::optional<ServerProfile> server);

    const MediaItem &detail() const { return m_detail; }
    const std::optional<ServerProfile> &server() const { return m_server; }
    const QList<MediaItem> &episodes() const { return m_episodes; }
    bool loading() const { return m_loading; }
    const QString &error() const { return m_error; }
    bool released() const { return m_released; }

    // Fetches the item (and a season's episodes) again; the newest load wins.
    QCoro::Task<> load(bool forceRefresh = false);
    void release();

signals:
    void changed();

private:
    AppState &m_appState;
    MediaItem m_detail;
    std::optional<ServerProfile> m_server;
    QList<MediaItem> m_episodes;
    bool m_loading = false;
    QString m_error;
    bool m_released = false;
    quint64 m_generation = 0;
};

} // namespace tavimo
