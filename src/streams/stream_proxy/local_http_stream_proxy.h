#pragma once

#include "streams/stream_resolver/playable_source.h"

#include <QCoroTask>
#include <QList>

namespace tavimo {

class HttpStreamProxyServer;

// Puts a loopback-relayed copy in front of every remote file candidate from an STRM file, so the
// player tries the copy (which sends the candidate's headers for it) before the direct address.
class LocalHttpStreamProxy
{
public:
    // Never fails: a candidate that cannot be wrapped gets no copy.
    static QCoro::Task<QList<PlayableSource>> wrapCandidates(QList<PlayableSource> candidates,
                                                             HttpStreamProxyServer *server = nullptr);
    static bool shouldProxy(const PlayableSource &candidate);
    static QString suggestFileName(const QUrl &uri);
};

} // namespace tavimo
