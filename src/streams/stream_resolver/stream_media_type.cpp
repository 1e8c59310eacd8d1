/*
 * Names each StreamMediaType for logs and text output. The switch has no default branch, so
 * compilers can warn about a missing case, and values without one read "unknown".
 */
#include "streams/stream_resolver/stream_media_type.h"

namespace tavimo {

QString valueName(StreamMediaType type)
{
    switch (type) {
    case StreamMediaType::File:
        return QStringLiteral("file");
    case StreamMediaType::Hls:
        return QStringLiteral("hls");
    case StreamMediaType::Dash:
        return QStringLiteral("dash");
    case StreamMediaType::Unknown:
        break;
    }
    return QStringLiteral("unknown");
}

QString toText(StreamMediaType type)
{
    return u"StreamMediaType." + valueName(type);
}

} // namespace tavimo
