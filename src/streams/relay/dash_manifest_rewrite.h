#pragma once

#include <QByteArray>
#include <QUrl>

namespace tavimo {

// A DASH manifest whose addresses on the manifest's own origin that would not come back through
// the relay by themselves (absolute paths such as "/dash/seg.m4s", and absolute or
// scheme-relative URLs of that origin) are moved under `localTree`, the relay address that stands
// for the origin's root ("http://127.0.0.1:PORT/stream/<id>/d"). Only the places that hold
// addresses are read: BaseURL text and the media, initialization, index, sourceURL and
// bitstreamSwitching attributes; template identifiers ("$Number$") are kept as written. Relative
// addresses already resolve under the relay, and other origins are left alone. Text that is not
// well-formed XML comes back unchanged.
QByteArray rewriteDashManifest(const QByteArray &text, const QUrl &manifestUrl, const QUrl &localTree);

} // namespace tavimo
