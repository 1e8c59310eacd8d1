#pragma once

#include "streams/stream_resolver/stream_headers.h"

#include <QStringList>

namespace tavimo::test {

// "Name: value" pairs in order, for comparing headers in one readable line.
inline QString describe(const StreamHeaders &headers)
{
    QStringList parts;
    for (const auto &[name, value] : headers)
        parts.append(name + u": " + value);
    return parts.join(u" | ");
}

} // namespace tavimo::test
