#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QStringView>

namespace tavimo {

// The request headers that carry a credential: the generic ones plus the media servers' and the
// danmaku service's own. Every place that forwards headers (HTTP client redirects, the relay, the
// player) strips exactly these on a hop to another origin, so the list lives in one place.
const QList<QByteArray> &credentialHeaderNames();
bool isCredentialHeaderName(QByteArrayView name);
bool isCredentialHeaderName(QStringView name);

// A header name or value built from outside input (STRM options, server answers, plugins) that
// holds CR, LF or another control character would split or smuggle headers; such a pair is dropped.
bool isSafeHeaderName(QByteArrayView name);
bool isSafeHeaderValue(QByteArrayView value);
bool isSafeHeaderName(QStringView name);
bool isSafeHeaderValue(QStringView value);

} // namespace tavimo
