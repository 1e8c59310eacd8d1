#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace tavimo::test {

// A releases API answer.
inline QByteArray releaseJson(const QString &name, const QString &body, const QString &htmlUrl,
                              const QJsonArray &assets)
{
    return QJsonDocument(QJsonObject{{"name", name}, {"body", body}, {"html_url", htmlUrl}, {"assets", assets}})
        .toJson(QJsonDocument::Compact);
}

inline QJsonObject asset(const QString &name, const QString &url)
{
    return QJsonObject{{"name", name}, {"browser_download_url", url}};
}

// An installer stand-in: a script that writes each argument it gets on its own line next to itself.
inline QByteArray installerStandIn() { return QByteArrayLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\n"); }

} // namespace tavimo::test
