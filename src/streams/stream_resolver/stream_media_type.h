#pragma once

#include <QString>

namespace tavimo {

// What a candidate URL is expected to serve.
enum class StreamMediaType { Unknown, File, Hls, Dash };

QString valueName(StreamMediaType type); // "unknown", "file", "hls", "dash"
QString toText(StreamMediaType type);    // "StreamMediaType." + value name

} // namespace tavimo
