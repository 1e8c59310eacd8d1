/*
 * Decides what the player should try for one input, and in which order. resolve passes plain
 * inputs straight through; for STRM inputs it has StrmResolver read the text and runs
 * candidatesFor on each target in turn. candidatesFor probes the target with
 * StreamRedirectResolver, may look for a link in the body of the final answer, and lists the most
 * derived address first and the written one last. The remaining methods are stateless helpers that
 * judge addresses, MIME types and probe results. Failed probes only shorten the list, while a
 * failed reading becomes an error result unless direct play is suggested.
 */
#include "streams/stream_resolver/stream_resolver.h"

#include "streams/stream_resolver/stream_body_link_resolver.h"
#include "streams/stream_resolver/stream_redirect_resolver.h"
#include "streams/stream_resolver/stream_url_rules.h"
#include "streams/strm/strm_resolver.h"
#include "core/app_diagnostics_logger.h"

namespace tavimo {

namespace {

constexpr QStringView strmLogCategory = u"strm";
const QString noCandidatesMessage = QStringLiteral("STRM 内容中未找到可播放链接");
// Contains neither phrase that codeForMessage looks for, so a failure with this text is reported
// as Unknown.
const QString defaultFailureMessage = QStringLiteral("STRM 解析失败");

QString summarizeUrl(const QString &url)
{
    return AppDiagnosticsLogger::summarizeUrl(url);
}

// The error code is derived from the wording of the message: the first phrase means "cannot read",
// the second "not found". Changing these phrases where the messages are made changes the code
// reported here. A message with both counts as a read failure.
StreamErrorCode codeForMessage(const QString &message)
{
    if (message.contains(u"无法读取"))
        return StreamErrorCode::StrmReadFailed;
    if (message.contains(u"未找到"))
        return StreamErrorCode::StrmParseFailed;
    return StreamErrorCode::Unknown;
}

// A missing and a blank cookie both give an empty text, so comparing two results does not mistake
// one for the other.
QString cookieOf(const StreamHeaders &headers)
{
    return headers.value(u"Cookie").value_or(QString()).trimmed();
}

} // namespace

QCoro::Task<StreamResolveResult> StreamResolver::resolve(StreamResolveRequest request)
{
    auto &log = AppDiagnosticsLogger::instance();
    // 1. Trimmed source and name.
    const QString source = request.source.trimmed();
    const QString fileName = request.fileName.trimmed();

    // 2. STRM or plain input.
    const bool isStrm = StrmResolver::looksLikeStrmFileName(fileName) || StrmResolver::looksLikeStrmPathOrUrl(source);
    // 3. A plain input is played as it is: nothing is read or probed.
    if (!isStrm) {
        // The hint comes from the address alone, so a plain input without a playlist suffix is
        // labelled File.
        const PlayableSource only(source, mediaTypeHintForUrl(source), false);
        co_return StreamResolveResult::success({only}, false);
    }
    log.info(strmLogCategory, u"Resolving STRM input",
             {{QStringLiteral("source"), summarizeUrl(source)}, {QStringLiteral("fileName"), fileName}});

    // 4. Read and parse the STRM text.
    StreamHeaders readingHeaders;
    // Only a network source gets the browser user agent; a local path is read with no headers. The
    // same set is used again if the source itself is played below.
    if (looksLikeNetworkUrl(source))
        readingHeaders.set(QStringLiteral("User-Agent"), desktopBrowserUserAgent.toString());
    // The stream reader is moved out of the request here, so request.readStream must not be used
    // after this line.
    const StrmResolution resolution = co_await StrmResolver::resolve(source, readingHeaders, std::move(request.readStream));

    // 5. Candidates of every target, in target order.
    if (resolution.isSuccess()) {
        QList<PlayableSource> candidates;
        // Targets are probed one after another. This keeps their order without sorting, but the
        // waiting times of slow targets add up.
        for (const StrmTarget &target : resolution.targets()) {
            const QString url = target.url().trimmed();
            const StreamHeaders headers = target.httpHeaders();
            auto building = candidatesFor(url, headers);
            const QList<PlayableSource> own = co_await building;
            candidates += own;
        }
        // candidatesFor returns at least the target itself for a non-blank address, so the list is
        // empty only when no target had one.
        if (candidates.isEmpty()) {
            log.warn(strmLogCategory, u"STRM resolved zero playable candidates",
                     {{QStringLiteral("source"), summarizeUrl(source)}});
            co_return StreamResolveResult::failure({StreamErrorCode::NoCandidates, noCandidatesMessage});
        }
        QStringList summaries;
        for (const PlayableSource &c : std::as_const(candidates))
            summaries.append(summarizeCandidate(c));
        log.info(strmLogCategory, u"Resolved STRM playable candidates",
                 {{QStringLiteral("count"), candidates.size()}, {QStringLiteral("candidates"), summaries.join(u" || ")}});
        co_return StreamResolveResult::success(candidates, true);
    }

    // 7./8. No target: play the source itself when the reader suggests it, else fail.
    if (resolution.suggestDirectPlayFallback() && !source.isEmpty()) {
        // The source was trimmed and is not empty, so this yields at least one candidate and needs
        // no check for an empty list.
        const QList<PlayableSource> direct = co_await candidatesFor(source, readingHeaders);
        co_return StreamResolveResult::success(direct, true);
    }
    // A missing or blank error falls back to the default message, so a failure always carries some
    // text.
    QString message = resolution.error().value_or(QString()).trimmed();
    if (message.isEmpty())
        message = defaultFailureMessage;
    log.warn(strmLogCategory, u"STRM resolution failed",
             {{QStringLiteral("source"), summarizeUrl(source)}, {QStringLiteral("error"), message}});
    co_return StreamResolveResult::failure({codeForMessage(message), message});
}

// Returns up to three candidates for one target: the link found in the body, the address after
// redirects, and the target as written. Only a blank address gives an empty list. Without a probe
// result, as for a local path or an unanswered request, the target stands alone.
QCoro::Task<QList<PlayableSource>> StreamResolver::candidatesFor(QString url, StreamHeaders targetHeaders)
{
    QList<PlayableSource> out;
    // 1. Headers of the target; a browser user agent for the network unless one is given.
    url = url.trimmed();
    if (url.isEmpty())
        co_return out;
    // Merging with an empty set cleans the headers: names and values are trimmed and blank ones
    // dropped. A blank User-Agent therefore does not keep the default from being set.
    StreamHeaders headers = mergeHeaders({}, targetHeaders);
    if (looksLikeNetworkUrl(url) && !headers.contains(u"User-Agent"))
        headers.set(QStringLiteral("User-Agent"), desktopBrowserUserAgent.toString());

    // 2. The target as written goes last.
    const PlayableSource own(url, mediaTypeHintForUrl(url), true, {.httpHeaders = headers});

    // 3. Where it really leads.
    StreamRedirectResolver::Result probe;
    // The scheme test keeps local paths and other protocols away from the network probe; they go
    // on with a null probe.
    const auto parsed = StreamUrlRules::parse(url);
    const QString scheme = parsed ? parsed->scheme().toLower() : QString();
    if (parsed && (scheme == u"http" || scheme == u"https"))
        probe = co_await StreamRedirectResolver::resolve(*parsed, headers);
    const QString finalUrl = probe ? probe->finalUri.toString().trimmed() : QString();

    // 4. A link inside a small text or JSON answer.
    if (probe && shouldResolveBodyLink(*probe)) {
        // Reads from the final address with the headers gathered on the way, since the body may
        // depend on cookies set by a redirect.
        const std::optional<StrmTarget> link = co_await StreamBodyLinkResolver::resolve(probe->finalUri, probe->headers);
        const QString linkUrl = link ? link->url().trimmed() : QString();
        if (!linkUrl.isEmpty()) {
            // The link's own headers are set after those of the probe. The origin test then runs
            // on the merged set, so credentials from either side are dropped when the link leaves
            // the origin of the final address.
            StreamHeaders linkHeaders = mergeHeaders(probe->headers, link->httpHeaders());
            if (const auto linkUri = StreamUrlRules::parse(linkUrl))
                linkHeaders = StreamUrlRules::stripSensitiveHeadersIfCrossOrigin(linkHeaders, probe->finalUri, *linkUri);
            out.append(PlayableSource(linkUrl, mediaTypeHintForUrl(linkUrl), true, {.httpHeaders = linkHeaders}));
            AppDiagnosticsLogger::instance().info(strmLogCategory, u"Resolved STRM body link",
                                                  {{QStringLiteral("from"), summarizeUrl(finalUrl)},
                                                   {QStringLiteral("to"), summarizeUrl(linkUrl)},
                                                   {QStringLiteral("headers"), link->httpHeaders().summary()}});
        }
    }

    // 5. The address reached after redirects, when the probe learned something new.
    if (probe && !finalUrl.isEmpty()) {
        const QString probeCookie = cookieOf(probe->headers);
        // A cookie gained on the way makes the probed address worth its own candidate even if the
        // address is unchanged, because the target as written carries only its original headers.
        const bool newCookie = !probeCookie.isEmpty() && probeCookie != cookieOf(headers);
        // Compared in their encoded forms: a percent-encoded target that did not move must not
        // look moved because one side was decoded for display.
        const bool moved = !parsed || probe->finalUri.toString(QUrl::FullyEncoded) != parsed->toString(QUrl::FullyEncoded);
        // A target that answers directly, with no hop and no new cookie, adds nothing here and is
        // listed once. The hop test also catches a chain that ended where it began.
        if (moved || newCookie || !probe->hops.isEmpty()) {
            // The reported type wins over the suffix: an address ending in .php and served as
            // application/vnd.apple.mpegurl is Hls, where the address alone would say File.
            const StreamMediaType fromMime = mediaTypeHintForMime(probe->mimeType);
            // Status 0 means that the walk ended without a final response, so it is passed on as
            // no hint.
            out.append(PlayableSource(
                finalUrl, fromMime != StreamMediaType::Unknown ? fromMime : mediaTypeHintForUrl(finalUrl), true,
                {.httpHeaders = probe->headers,
                 .redirectChain = redirectChainFor(url, *probe),
                 .contentTypeHint = probe->mimeType,
                 .supportsByteRange = supportsByteRangeHint(*probe),
                 .httpStatusHint = probe->statusCode > 0 ? std::optional(probe->statusCode) : std::nullopt}));
        }
    }

    // 6. The target itself.
    out.append(own);
    co_return out;
}

bool StreamResolver::looksLikeNetworkUrl(QStringView text)
{
    return StreamUrlRules::looksLikeNetworkUrl(text);
}

// Sets the headers of first and then those of second, skipping pairs whose name or value is blank
// after trimming. A blank value in second therefore cannot erase one from first.
StreamHeaders StreamResolver::mergeHeaders(const StreamHeaders &first, const StreamHeaders &second)
{
    StreamHeaders merged;
    for (const StreamHeaders *part : {&first, &second}) {
        for (const auto &[name, value] : *part) {
            const QString n = name.trimmed();
            const QString v = value.trimmed();
            if (!n.isEmpty() && !v.isEmpty())
                merged.set(n, v);
        }
    }
    return merged;
}

// Judges by the lower-cased path, so "/live/A.M3U8?t=1" is Hls although a query follows. The tests
// with "?" serve text that did not parse and still holds its query. Anything else is File; Unknown
// is not returned here.
StreamMediaType StreamResolver::mediaTypeHintForUrl(QStringView text)
{
    const auto parsed = StreamUrlRules::parse(text);
    const QString path = (parsed ? parsed->path() : text.toString()).toLower();
    if (path.endsWith(u".m3u8") || path.contains(u".m3u8?"))
        return StreamMediaType::Hls;
    if (path.endsWith(u".mpd") || path.contains(u".mpd?"))
        return StreamMediaType::Dash;
    return StreamMediaType::File;
}

// Unknown tells the caller to judge by the address instead. The playlist tests must stay ahead of
// the audio/ test, or "audio/x-mpegurl" would be taken for a plain file.
StreamMediaType StreamResolver::mediaTypeHintForMime(const std::optional<QString> &mime)
{
    const QString m = mime.value_or(QString()).trimmed().toLower();
    if (m.isEmpty())
        return StreamMediaType::Unknown;
    if (m.contains(u"mpegurl") || m.contains(u"m3u8"))
        return StreamMediaType::Hls;
    if (m.contains(u"dash+xml"))
        return StreamMediaType::Dash;
    if (m.startsWith(u"video/") || m.startsWith(u"audio/"))
        return StreamMediaType::File;
    return StreamMediaType::Unknown;
}

// Three-valued: none means that the server gave no sign either way. A 206 is proof and is tested
// first, so it outweighs an Accept-Ranges of "none"; a Content-Range counts only when
// Accept-Ranges names neither word.
std::optional<bool> StreamResolver::supportsByteRangeHint(const StreamRedirectResolveResult &result)
{
    if (result.statusCode == 206)
        return true;
    const QString ranges = result.acceptRanges.value_or(QString()).trimmed().toLower();
    if (ranges.contains(u"bytes"))
        return true;
    if (ranges.contains(u"none"))
        return false;
    if (!result.contentRange.value_or(QString()).trimmed().isEmpty())
        return true;
    return std::nullopt;
}

// Lists the addresses from the requested one to the final one. With A requested, one hop to B and
// B as the final address, the result is A, B. Hops without a usable address are left out.
QStringList StreamResolver::redirectChainFor(const QString &requested, const StreamRedirectResolveResult &result)
{
    QStringList chain;
    if (!requested.trimmed().isEmpty())
        chain.append(requested.trimmed());
    for (const StreamRedirectHop &hop : result.hops) {
        const QString text = hop.uri ? hop.uri->toString().trimmed() : QString();
        if (!text.isEmpty())
            chain.append(text);
    }
    const QString finalText = result.finalUri.toString().trimmed();
    if (!finalText.isEmpty() && (chain.isEmpty() || chain.last() != finalText))
        chain.append(finalText);
    // Only neighbours are merged: A, A, B becomes A, B, while A, B, A stays whole because the
    // chain really returned to A.
    QStringList collapsed;
    for (const QString &entry : std::as_const(chain))
        if (collapsed.isEmpty() || collapsed.last() != entry)
            collapsed.append(entry);
    return collapsed;
}

// Decides from the probe alone whether the body is worth reading for a link. Only 200 qualifies,
// so the 206 answer to a one-byte GET is turned down here.
bool StreamResolver::shouldResolveBodyLink(const StreamRedirectResolveResult &result)
{
    if (result.statusCode != 200)
        return false;
    const QString mime = result.mimeType.value_or(QString()).trimmed().toLower();
    // Media and playlist types are ruled out before the text test, so a playlist labelled with a
    // text/ type that names m3u8 is not searched for a link.
    if (mime.contains(u"mpegurl") || mime.contains(u"m3u8") || mime.contains(u"dash+xml") || mime.startsWith(u"video/")
        || mime.startsWith(u"audio/"))
        return false;
    if (mime.startsWith(u"text/") || mime.contains(u"json"))
        return true;
    // Untyped and octet-stream answers could be whole media files, so they qualify only with a
    // known length from 1 to maxBodyBytes. Text and JSON have already been accepted above without
    // a length.
    const bool small = result.contentLength && *result.contentLength >= 1
        && *result.contentLength <= StreamBodyLinkResolver::maxBodyBytes;
    return small && (mime.isEmpty() || mime == u"application/octet-stream");
}

// Builds one log entry from shortened forms of the address and headers, with parts joined by ";".
QString StreamResolver::summarizeCandidate(const PlayableSource &candidate)
{
    QStringList parts{u"url=" + summarizeUrl(candidate.url()), u"media=" + valueName(candidate.mediaType()),
                      u"headers=" + candidate.httpHeaders().summary()};
    // Tests whether the hint is present, not its value: a known "false" is logged, an unknown one
    // is left out.
    if (candidate.supportsByteRange())
        parts.append(u"range=" + QString::fromLatin1(*candidate.supportsByteRange() ? "true" : "false"));
    const QString mime = candidate.contentTypeHint().value_or(QString()).trimmed();
    if (!mime.isEmpty())
        parts.append(u"mime=" + mime);
    return parts.join(u';');
}

} // namespace tavimo
