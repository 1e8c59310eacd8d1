#pragma once

#include "streams/stream_resolver/stream_headers.h"

#include <QString>

namespace tavimo {

// One target of an STRM text: an address or path and the headers to send with it.
class StrmTarget
{
public:
    // Trims the URL and every header name; values stay as given.
    StrmTarget(const QString &url, const StreamHeaders &httpHeaders = {});

    const QString &url() const { return m_url; }
    const StreamHeaders &httpHeaders() const { return m_httpHeaders; }

    friend bool operator==(const StrmTarget &, const StrmTarget &) = default;

private:
    QString m_url;
    StreamHeaders m_httpHeaders;
};

} // namespace tavimo
