#pragma once

#include "core/media_server_type.h"
#include "state/custom_domain.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace tavimo {

// One saved server. `token` is the secret of every type (access token, WebDAV password or Plex
// token); it lives in protected storage and is left out of the stored list.
struct ServerProfile
{
    QString id;
    MediaServerType serverType = MediaServerType::Emby;
    QString username;
    QString name;
    std::optional<QString> remark;
    std::optional<QString> iconUrl;
    QString baseUrl;
    QString token;
    QString userId;
    QString apiPrefix = QStringLiteral("emby");
    std::optional<QString> plexMachineIdentifier;
    std::optional<int> lastErrorCode;
    std::optional<QString> lastErrorMessage;
    QStringList hiddenLibraries;                          // a set, in insertion order
    QList<std::pair<QString, QString>> domainRemarks;     // route URL -> remark, in insertion order
    QList<CustomDomain> customDomains;

    // Tolerant of missing keys, strict about JSON kinds: throws FormatError when a value has a
    // kind that the field cannot take.
    static ServerProfile fromJson(const QJsonObject &json);
    // Keys are sorted by QJsonObject; toJsonText keeps the designed order.
    QJsonObject toJson(bool withToken = true) const;
    QByteArray toJsonText(bool withToken = true) const;

    std::optional<QString> domainRemark(const QString &url) const;
    void setDomainRemark(const QString &url, const QString &remark);
    void removeDomainRemark(const QString &url);

    bool operator==(const ServerProfile &) const = default;
};

} // namespace tavimo
