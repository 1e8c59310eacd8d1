#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QUrl>

namespace tavimo {

// A DASH manifest as the relay serves it: every address the player would fetch on the manifest's
// own origin goes through `localTree`, the relay address that stands for that origin's root
// ("http://127.0.0.1:PORT/stream/<id>/d"), and every address it would fetch elsewhere is written
// as that absolute address, so that no relay path reaches another host. Addresses are resolved
// as the player resolves them: per Representation, a template or list written at Period or
// AdaptationSet level against that Representation's own BaseURL chain; where Representations
// that share one resolve it differently, each gets its own SegmentTemplate naming its addresses.
// Template identifiers ("$Number$") are kept as written, and so is every other byte of the
// manifest. A byte-order mark is dropped and UTF-16 is read as such (the answer is UTF-8); text
// that is not well-formed XML comes back unchanged. isStatic, when given, tells whether the text
// was a well-formed MPD of type static, one that does not change once published.
QByteArray rewriteDashManifest(const QByteArray &text, const QUrl &manifestUrl, const QUrl &localTree,
                               bool *isStatic = nullptr);

// The same, off the calling thread, so that no manifest holds up the relay's event loop.
struct RewrittenDashManifest
{
    QByteArray text;
    bool isStatic = false;
};
QCoro::Task<RewrittenDashManifest> rewriteDashManifestOffLoop(QByteArray text, QUrl manifestUrl, QUrl localTree);

} // namespace tavimo
