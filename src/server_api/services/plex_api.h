#pragma once

#include "server_api/network/http_client.h"
#include "server_api/services/plex_pin.h"
#include "server_api/services/plex_resource.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <memory>

namespace tavimo {

// Where the Plex account service answers; tests point both at a loopback server.
struct PlexEndpoints
{
    QString apiBaseUrl = QStringLiteral("https://plex.tv");
    QString webAppBaseUrl = QStringLiteral("https://app.plex.tv");
};

// Client of the Plex account service for PIN sign-in and resource discovery. Built for one
// login and dropped afterwards; tokens travel only in the X-Plex-Token header.
class PlexApi
{
public:
    static constexpr QStringView version = u"1.0.0";
    static constexpr QStringView defaultDevice = u"Qt";
    // Far above the resources of a large account; a longer answer is refused, not held.
    static constexpr qint64 maxResponseBytes = 8 * 1024 * 1024;

    PlexApi(QString clientIdentifier, QString product, QString device = defaultDevice.toString(),
            PlexEndpoints endpoints = {});
    ~PlexApi();
    PlexApi(const PlexApi &) = delete;
    PlexApi &operator=(const PlexApi &) = delete;

    const QString &clientIdentifier() const { return m_clientIdentifier; }
    const QString &product() const { return m_product; }
    const QString &device() const { return m_device; }
    const QString &platform() const { return m_platform; }

    QCoro::Task<PlexPin> createPin();
    QCoro::Task<PlexPin> fetchPin(qint64 id);
    // The approval page for a PIN code; its parameters sit in the fragment.
    QString buildAuthUrl(QStringView code) const;
    QCoro::Task<QList<PlexResource>> fetchResources(QString token);

private:
    HttpHeaders headers(QStringView token = {}) const;
    QUrl apiUrl(QStringView pathAndQuery) const;

    QString m_clientIdentifier;
    QString m_product;
    QString m_device;
    QString m_platform;
    PlexEndpoints m_endpoints;
    std::unique_ptr<HttpClient> m_client;
};

} // namespace tavimo
