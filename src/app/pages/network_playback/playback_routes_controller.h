#pragma once

#include "app/pages/network_playback/stream_selection.h"
#include "state/route_entries.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QObject>
#include <QStringList>

#include <optional>

namespace tavimo {

class MediaVersionsController;
class PlaybackSwitchHost;

// Routes (base URLs) of the playing server: the route panel's list with the routes this page
// has left, and switching the server's route while playing, with the old route put back when
// the new one shows no picture.
class PlaybackRoutesController : public QObject
{
    Q_OBJECT
public:
    static constexpr int historyLimit = 5;
    static constexpr std::chrono::milliseconds pictureWait{3000};
    static constexpr QStringView noPictureText = u"新线路无画面，已还原到原线路";
    static constexpr QStringView failedPrefix = u"线路切换失败：";

    PlaybackRoutesController(PlaybackSwitchHost &playback, MediaVersionsController &versions,
                             QObject *parent = nullptr);

    QString serverId() const;
    std::optional<QString> remarkOf(const QString &url) const;
    const QStringList &history() const { return m_history; }
    void rememberHistory(const QString &url);
    bool switching() const { return m_switching; }

    // The panel's list: none until it is first requested.
    bool requested() const { return m_requested; }
    bool entriesLoading() const { return m_loading; }
    const QList<RouteEntry> &entries() const { return m_entries; }
    const std::optional<QString> &entriesError() const { return m_entriesError; }
    QCoro::Task<QList<RouteEntry>> resolveEntries(bool forceRefresh = false);
    // Requests the list for the panel (the panel opens, or its refresh button).
    void requestEntries(bool forceRefresh = false);

    QCoro::Task<> switchRoute(QString url);

signals:
    void changed();

private:
    struct Saved
    {
        StreamSelection selection;
        QString baseUrl;
    };
    QCoro::Task<> restorePrevious(Saved saved, std::chrono::microseconds position, QString message);
    void repaint() { emit changed(); }

    PlaybackSwitchHost &m_playback;
    MediaVersionsController &m_versions;
    QStringList m_history;
    bool m_switching = false;
    bool m_requested = false;
    bool m_loading = false;
    quint64 m_loadGeneration = 0;
    QList<RouteEntry> m_entries;
    std::optional<QString> m_entriesError;
};

} // namespace tavimo
