#pragma once

#include "app/pages/server/server_page_services.h"
#include "core/media_server_type.h"
#include "server_api/services/plex_pin.h"
#include "server_api/services/plex_resource.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QUrl>

#include <array>
#include <chrono>
#include <memory>
#include <optional>

namespace tavimo {

class AppState;
class PlexApi;

// The add-server sheet without its widgets: the fields, the reading of a pasted address, the
// delayed site-name and icon fetch, the Plex PIN login and the submits of every server type.
// The view writes the user's edits in through the edit… calls and mirrors the state back after
// each changed().
class AddServerController : public QObject
{
    Q_OBJECT
public:
    enum class PlexAddMode { Account, Manual };
    enum class Field { Name, Remark, Address, Port, Account, Password, PlexToken };
    static constexpr int fieldCount = 7;
    static constexpr std::chrono::milliseconds siteFetchDelay{650};
    static constexpr std::chrono::seconds plexPollInterval{2};
    static constexpr std::chrono::seconds plexWaitWithoutExpiry{600};
    static constexpr QStringView plexDefaultPort = u"32400";
    // The platform word sent to the Plex account service as device and platform.
    static constexpr QStringView plexPlatformWord = u"Desktop";

    explicit AddServerController(ServerPageServices services, QObject *parent = nullptr);
    ~AddServerController() override;

    AppState &appState() const { return *m_services.appState; }
    bool isOpen() const { return m_open; }
    // The sheet went away: the fetch timer stops, running fetches and logins apply nothing.
    void close();

    // ---- State as the view shows it
    MediaServerType serverType() const { return m_type; }
    PlexAddMode plexMode() const { return m_plexMode; }
    const QString &scheme() const { return m_scheme; }
    const QString &text(Field field) const { return m_fields[int(field)]; }
    bool nameEdited() const { return m_nameEdited; }
    const std::optional<QString> &iconUrl() const { return m_iconUrl; }
    bool iconCustomised() const { return m_iconCustomised; }
    bool fetching() const { return m_fetching; }
    const std::optional<QString> &fetchFailure() const { return m_fetchFailure; }
    const std::optional<QString> &lastFetchKey() const { return m_lastFetchKey; }
    QString iconStatusText() const;
    QString portLabel() const;
    // The sheet's controls other than text fields wait while the application state is busy.
    bool controlsEnabled() const;
    bool showsBulkImport() const { return isEmbyLike(m_type); }
    bool plexAccountMode() const { return m_type == MediaServerType::Plex && m_plexMode == PlexAddMode::Account; }
    bool showsAccountFields() const { return m_type != MediaServerType::Plex; }
    // Messages of the last submit's checks, by field; empty once they passed.
    const QHash<Field, QString> &fieldErrors() const { return m_fieldErrors; }
    const std::optional<QString> &resourceError() const { return m_resourceError; }

    // ---- Plex state
    const std::optional<PlexPin> &plexPin() const { return m_pin; }
    const std::optional<QString> &plexAccountToken() const { return m_accountToken; }
    const QList<PlexResource> &plexResources() const { return m_resources; }
    int chosenResourceIndex() const { return m_chosenResource; }
    bool plexLoginRunning() const { return m_loginRunning; }
    const std::optional<QString> &plexError() const { return m_plexError; }
    static QString resourceLabel(const PlexResource &resource);

    // ---- Edits
    void setServerType(MediaServerType type);
    void setPlexMode(PlexAddMode mode);
    void setScheme(const QString &scheme);
    // Any change the user makes; the name also marks the name as edited, the address reads a
    // pasted URL and both address and port schedule the site fetch.
    void edit(Field field, const QString &value);
    void applyDefaultPort();
    static QString defaultPortForScheme(QStringView scheme);
    // A port from 1 to 65535 written in the text, trimmed.
    static std::optional<int> validPort(QStringView text);

    // ---- Site name and icon
    std::optional<QUrl> buildAutoMetaUri() const;
    void scheduleAutoMetaFetch(bool force = false);
    QCoro::Task<> fetchAutoMeta(QUrl url, QString key, bool overrideIcon = false);
    void forceFetchWebsiteMeta();
    void clearIcon();
    // The icon picker's answer; none (dismissed) changes nothing.
    void applyPickedIcon(const std::optional<QString> &url);

    // ---- Plex login
    std::unique_ptr<PlexApi> buildPlexApi() const;
    QCoro::Task<> startPlexLogin(bool tokenOnly);
    void chooseResource(int index);

    // Checks the form, saves through the application state and then asks the view to close, or
    // to show the failure in a snack bar.
    QCoro::Task<> submit();
    QHash<Field, QString> validate() const;

signals:
    void changed();
    void closeRequested();
    void snackRequested(const QString &text);

private:
    void setText(Field field, const QString &value);
    void onHostChanged();
    void maybeParseHostInput();
    QCoro::Task<> delayedFetch(QUrl url, QString key, quint64 timerGeneration);
    QCoro::Task<> submitEmbyLike();
    QCoro::Task<> submitWebDav();
    QCoro::Task<> submitPlex();
    void finishSubmit(const QString &failure);
    void resetPlexLogin();

    ServerPageServices m_services;
    bool m_open = true;
    MediaServerType m_type = MediaServerType::Emby;
    PlexAddMode m_plexMode = PlexAddMode::Account;
    QString m_scheme = QStringLiteral("https");
    std::array<QString, fieldCount> m_fields;
    bool m_nameEdited = false;
    std::optional<QString> m_iconUrl;
    bool m_iconCustomised = false;
    bool m_rewriteGuard = false;
    quint64 m_timerGeneration = 0;
    quint64 m_fetchGeneration = 0;
    bool m_fetching = false;
    std::optional<QString> m_fetchFailure;
    std::optional<QString> m_lastFetchKey;
    QHash<Field, QString> m_fieldErrors;
    std::optional<QString> m_resourceError;

    std::optional<PlexPin> m_pin;
    std::optional<QString> m_accountToken;
    QList<PlexResource> m_resources;
    int m_chosenResource = -1;
    bool m_loginRunning = false;
    std::optional<QString> m_plexError;
};

} // namespace tavimo
