#pragma once

#include "streams/stream_resolver/stream_headers.h"
#include "streams/stream_resolver/stream_resolve_request.h"
#include "streams/strm/strm_resolution.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace tavimo {

// Recognises STRM inputs, reads and parses them, resolves relative targets against the STRM
// file's location and remembers successful local results for the rest of the process.
class StrmResolver
{
public:
    static constexpr int maxTargets = 20;
    static constexpr int maxCacheEntries = 128;

    static bool looksLikeStrmFileName(QStringView name);
    static bool looksLikeStrmPathOrUrl(QStringView text);

    // Never throws; unreadable or empty content gives a failure resolution. `headers` apply to an
    // HTTP(S) source; `readStream`, when set, is read instead of `source`.
    static QCoro::Task<StrmResolution> resolve(QString source, StreamHeaders headers = {},
                                               ByteChunkStream readStream = {});

    static std::optional<StrmTarget> parseFirstTarget(QStringView text);

    // Drops every remembered resolution (tests start from a clean process state).
    static void clearCache();

private:
    static std::optional<QString> resolveReference(const QString &source, const QString &target);
};

} // namespace tavimo
