#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace tavimo {

// Content that can only be read as a stream: each call yields the next chunk, none at the end,
// and throws when the stream fails. A reader stops calling once it has what it needs.
using ByteChunkStream = std::function<QCoro::Task<std::optional<QByteArray>>()>;

struct StreamResolveRequest
{
    QString source;   // path, file URI or URL as the caller has it
    QString fileName; // shown to the user; a ".strm" name marks an STRM item
    ByteChunkStream readStream; // when set, the STRM text is read from it instead of `source`
};

} // namespace tavimo
