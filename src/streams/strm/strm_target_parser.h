#pragma once

#include "streams/strm/strm_target.h"

#include <QList>
#include <QStringView>

namespace tavimo {

// Reads STRM text: one target per line, comment lines, "#EXTVLCOPT:" option lines that set
// headers for the next target, optional quotes, and "url|Name=value&..." pipe options.
class StrmTargetParser
{
public:
    // At most `limit` targets; never fails on any text.
    static QList<StrmTarget> parse(QStringView text, int limit);

private:
    static void parseExtVlcOpt(QStringView line, StreamHeaders &pending);
    static std::pair<QString, std::optional<QString>> splitUrlAndPipeOptions(QStringView line);
    static StreamHeaders parsePipeHeaderOptions(const std::optional<QString> &options);
    static QString canonicalHeaderName(QStringView name);
};

} // namespace tavimo
