#pragma once

#include "app/services/tv_remote/tv_remote_request.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace tavimo {

// What the remote reads from the network before any handler runs: the request head and the
// JSON bodies. Pure functions, so that they can be fuzzed on their own.
namespace tv_remote_parsing {

// The request line and headers (without the blank line that ends them); none when malformed.
std::optional<TvRemoteRequest> parseHead(QByteArrayView head);

// The body as UTF-8 JSON; isObject tells whether it is an object. Throws FormatError for a body
// that is not UTF-8 or not JSON.
QJsonObject parseBodyObject(const QByteArray &body, bool *isObject);

// The settings entries of a POST body: "values" in the order sent, or one "key"/"value" pair;
// none when neither. rawBody is the body `body` was parsed from.
using SettingEntries = QList<std::pair<QString, QJsonValue>>;
SettingEntries settingEntries(const QJsonObject &body, const QByteArray &rawBody);

} // namespace tv_remote_parsing
} // namespace tavimo
