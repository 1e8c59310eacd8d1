/*
 * Builds a source from its options, normalising text on the way in and copying the hints as given.
 */
#include "streams/stream_resolver/playable_source.h"

namespace tavimo {

PlayableSource::PlayableSource(const QString &url, StreamMediaType mediaType, bool fromStrm, const Options &options)
    : m_url(url.trimmed()),
      m_mediaType(mediaType),
      m_fromStrm(fromStrm),
      m_contentTypeHint(options.contentTypeHint),
      m_supportsByteRange(options.supportsByteRange),
      m_httpStatusHint(options.httpStatusHint)
{
    // Goes through set() instead of copying the list, because trimming can turn two distinct names
    // into one.
    for (const auto &[name, value] : options.httpHeaders)
        m_httpHeaders.set(name.trimmed(), value.trimmed());
    for (const QString &entry : options.redirectChain) {
        const QString trimmed = entry.trimmed();
        if (!trimmed.isEmpty())
            m_redirectChain.append(trimmed);
    }
}

} // namespace tavimo
