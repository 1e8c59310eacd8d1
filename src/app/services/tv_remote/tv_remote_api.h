#pragma once

#include "state/custom_domain.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QUrl>

#include <optional>

namespace tavimo {

class AppState;
class TvRemoteService;

// The remote's JSON routes other than the settings: info, ping, adding servers, share-text
// parsing and proxy delays. Each takes a body (or nothing) already past the token check.
class TvRemoteApi
{
public:
    static constexpr QStringView defaultDelayTestUrl = u"http://www.gstatic.com/generate_204";

    static QJsonObject info(const TvRemoteService &service);
    static QJsonObject ping();
    static QCoro::Task<QJsonObject> addServer(AppState *appState, QJsonObject body);
    static QJsonObject parseShareText(const QJsonObject &body);
    static QCoro::Task<QJsonObject> proxyDelays(QJsonObject body);

    // An address for WebDAV and Plex: scheme added when missing, a valid port text replacing
    // the address's port, an empty path made "/", query and fragment dropped.
    static std::optional<QUrl> buildBaseUri(const QString &address, const QString &port, const QString &scheme);
    static QList<CustomDomain> readCustomDomains(const QJsonValue &value);
    // "timeoutMs" read as a whole number (5000 when it is not one), clamped to 500..15000.
    static int delayTimeoutMs(const QJsonValue &value);
};

} // namespace tavimo
