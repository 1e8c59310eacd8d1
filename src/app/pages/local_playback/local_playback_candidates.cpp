/*
 * Gathers the addresses to try for one playlist entry and words the outcome for the user.
 * resolve() fills the object; check() then logs the result and tells whether there is anything to
 * try, and allFailedMessage() serves after the attempts have failed. The STRM flag and the
 * resolver's message, stored by resolve(), decide which text the other two choose.
 */
#include "app/pages/local_playback/local_playback_candidates.h"

#include "player/log_masking.h"
#include "streams/stream_proxy/local_http_stream_proxy.h"
#include "streams/stream_resolver/stream_resolver.h"

namespace tavimo {

// The entry is taken by value, so the coroutine owns its copy across both awaits.
QCoro::Task<LocalPlaybackCandidates> LocalPlaybackCandidates::resolve(LocalPlaylistEntry entry)
{
    LocalPlaybackCandidates out;
    out.m_fileName = entry.name;
    QCoro::Task<StreamResolveResult> resolving =
        StreamResolver::resolve(StreamResolveRequest{entry.path.trimmed(), entry.name, entry.readStream});
    const StreamResolveResult resolved = co_await std::move(resolving);
    QCoro::Task<QList<PlayableSource>> wrapping = LocalHttpStreamProxy::wrapCandidates(resolved.candidates());
    out.m_candidates = co_await std::move(wrapping);
    out.m_looksLikeStrm = resolved.looksLikeStrm();
    // A missing error becomes an empty string, which the message methods treat as "no message" and
    // replace with a fixed text.
    out.m_resolverMessage = resolved.error() ? resolved.error()->message : QString();
    co_return out;
}

std::optional<QString> LocalPlaybackCandidates::check(QStringView category) const
{
    AppDiagnosticsLogger &logger = AppDiagnosticsLogger::instance();
    QStringList summaries;
    for (const PlayableSource &c : m_candidates)
        summaries.append(AppDiagnosticsLogger::summarizeUrl(c.url()));
    logger.info(category, u"Resolved local playback candidates",
                withName({{u"looksLikeStrm"_qs, m_looksLikeStrm},
                          {u"count"_qs, m_candidates.size()},
                          {u"candidates"_qs, summaries.join(u" || ")}}));
    // Nothing to try leaves the playlist, the index and a playing file alone.
    if (m_candidates.isEmpty()) {
        logger.warn(category, u"No playable candidates for local file", withName({{u"error"_qs, m_resolverMessage}}));
        return m_resolverMessage.isEmpty() ? unresolvedText.toString() : m_resolverMessage;
    }
    // Only the first candidate is tested; a blank one stops the opening even if others follow.
    if (m_candidates.first().url().trimmed().isEmpty()) {
        logger.warn(category, u"First local playback candidate is empty", withName({}));
        return (m_looksLikeStrm ? strmUnreadableText : pathUnreadableText).toString();
    }
    return std::nullopt;
}

QString LocalPlaybackCandidates::allFailedMessage(const std::optional<QString> &lastFailure) const
{
    // Player failures can quote the address with its credentials; show them masked.
    const QString message = maskLogText(lastFailure.value_or(QString())).trimmed();
    // For STRM the player's failure comes first, then the resolver's message, then the fixed text.
    // Other files skip the resolver's message.
    if (m_looksLikeStrm) {
        if (!message.isEmpty())
            return strmFailedPrefix + message;
        return m_resolverMessage.isEmpty() ? strmFailedText.toString() : m_resolverMessage;
    }
    return message.isEmpty() ? playbackFailedText.toString() : message;
}

LogData LocalPlaybackCandidates::withName(LogData data) const
{
    data.prepend({u"fileName"_qs, m_fileName});
    return data;
}

} // namespace tavimo
