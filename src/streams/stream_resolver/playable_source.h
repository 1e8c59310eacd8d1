#pragma once

#include "streams/stream_resolver/stream_headers.h"
#include "streams/stream_resolver/stream_media_type.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace tavimo {

// One way of opening an item: what the player opens and the request headers it must send.
// Immutable once made.
class PlayableSource
{
public:
    struct Options
    {
        StreamHeaders httpHeaders;
        QStringList redirectChain; // oldest first
        std::optional<QString> contentTypeHint;
        std::optional<bool> supportsByteRange;
        std::optional<int> httpStatusHint;
    };

    // Trims the URL, each header name and value (a later name equal after trimming wins in the
    // earlier place) and each chain entry (empty entries dropped).
    PlayableSource(const QString &url, StreamMediaType mediaType, bool fromStrm, const Options &options = {});

    const QString &url() const { return m_url; }
    const StreamHeaders &httpHeaders() const { return m_httpHeaders; }
    StreamMediaType mediaType() const { return m_mediaType; }
    bool fromStrm() const { return m_fromStrm; }
    const QStringList &redirectChain() const { return m_redirectChain; }
    const std::optional<QString> &contentTypeHint() const { return m_contentTypeHint; }
    std::optional<bool> supportsByteRange() const { return m_supportsByteRange; }
    std::optional<int> httpStatusHint() const { return m_httpStatusHint; }

private:
    QString m_url;
    StreamHeaders m_httpHeaders;
    StreamMediaType m_mediaType;
    bool m_fromStrm;
    QStringList m_redirectChain;
    std::optional<QString> m_contentTypeHint;
    std::optional<bool> m_supportsByteRange;
    std::optional<int> m_httpStatusHint;
};

} // namespace tavimo
