#pragma once

#include "server_api/services/webdav_entry.h"
#include "state/local_playback_handoff.h"
#include "state/server_profile.h"

#include <QCoroTask>
#include <QObject>
#include <QUrl>

#include <memory>
#include <optional>

namespace tavimo {

class AppState;
class WebDavApi;
class WebDavProxyServer;

struct WebDavBrowserOptions
{
    WebDavProxyServer *proxy = nullptr; // the application's proxy when none
};

// One folder of a saved WebDAV server: its listing, and the hand-off of its playable files to
// the local player through the loopback WebDAV proxy. "Still shown" means this object is alive.
class WebDavBrowserController : public QObject
{
    Q_OBJECT
public:
    using Options = WebDavBrowserOptions;

    // The files handed to the player and the one to start at.
    struct Playlist
    {
        QList<WebDavEntry> files;
        int startIndex = 0;
    };

    WebDavBrowserController(AppState &appState, ServerProfile server, std::optional<QUrl> folder = {},
                            Options options = {}, QObject *parent = nullptr);
    ~WebDavBrowserController() override;

    static QString formatSize(std::optional<qint64> bytes);
    static QString subtitle(const WebDavEntry &entry);
    static bool isProbablyPlayable(const WebDavEntry &entry);
    static Playlist playlistFor(const QList<WebDavEntry> &entries, const WebDavEntry &tapped);
    // Entries on the base address's origin and under its path; others would receive the
    // account's credentials from the proxy.
    static bool isUnderBase(const QUrl &uri, const QUrl &base);

    const ServerProfile &server() const { return m_server; }
    // None while the saved base URL cannot be normalised.
    const std::optional<QUrl> &baseUri() const { return m_base; }
    QUrl folderUri() const;
    QString title() const;
    bool loading() const { return m_loading; }
    const std::optional<QString> &error() const { return m_error; }
    const QList<WebDavEntry> &entries() const { return m_entries; }

    QCoro::Task<> load();
    // A folder asks for a new page; a file registers the playlist with the proxy and parks the
    // hand-off. Completes with the hand-off when the player should open.
    QCoro::Task<std::optional<LocalPlaybackHandoff>> openEntry(WebDavEntry entry);

signals:
    void changed();
    void folderRequested(const QUrl &folder);

private:
    AppState &m_appState;
    ServerProfile m_server;
    std::optional<QUrl> m_folder;
    Options m_options;
    std::optional<QUrl> m_base;
    std::optional<QString> m_baseError;
    std::unique_ptr<WebDavApi> m_api;
    bool m_loading = true;
    std::optional<QString> m_error;
    QList<WebDavEntry> m_entries;
};

} // namespace tavimo
