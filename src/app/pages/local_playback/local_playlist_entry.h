#pragma once

#include "streams/stream_resolver/stream_resolve_request.h"

#include <QString>

namespace tavimo {

// One file of the local screen's playlist; never changed once added.
struct LocalPlaylistEntry
{
    QString path; // local path or URL to open
    QString name; // display name
    qint64 size = 0; // bytes, 0 when unknown
    ByteChunkStream readStream; // only for files handed over by a picker as a stream
};

} // namespace tavimo
