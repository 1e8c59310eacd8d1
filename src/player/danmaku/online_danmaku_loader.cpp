/*
 * Finds danmaku for a video by asking the configured addresses one after another and turns the
 * replies into named sources. The automatic load tries a file match, falls back to a title search
 * built from the file name, and then fetches comments for the single episode id that either step
 * gave. The manual path splits this in two: a search collects candidates from the addresses, and
 * the chosen one is later loaded by its id. In both loops a failing address is logged and the next
 * one still gets its turn; errors reach the caller only when nothing was found.
 */
#include "player/danmaku/online_danmaku_loader.h"

#include "core/app_diagnostics_logger.h"
#include "core/errors.h"
#include "core/failure_message.h"
#include "core/user_failure_text.h"
#include "player/danmaku/dandanplay_api_client.h"
#include "player/danmaku/danmaku_parser.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <stdexcept>

namespace tavimo {
namespace {

using danmaku_detail::SearchHint;

constexpr QStringView logCategory{u"danmaku"};

QString apiMatchMode(const OnlineDanmakuLoadRequest &request)
{
    // Hash matching needs a hash, so a missing or blank one forces the name-only mode whatever the
    // setting says. Any other setting, "auto" included, becomes hashAndFileName.
    const bool noHash = !request.fileHash || request.fileHash->trimmed().isEmpty();
    if (request.matchMode.trimmed().compare(u"fileNameOnly", Qt::CaseInsensitive) == 0 || noHash)
        return QStringLiteral("fileNameOnly");
    return QStringLiteral("hashAndFileName");
}

int apiChConvert(QStringView id)
{
    // Ids are compared without regard to case or outer spaces; "off" and unknown ids both end at
    // 0.
    const QStringView trimmed = id.trimmed();
    if (trimmed.compare(u"toSimplified", Qt::CaseInsensitive) == 0)
        return 1;
    if (trimmed.compare(u"toTraditional", Qt::CaseInsensitive) == 0)
        return 2;
    return 0;
}

QString labelOf(const QString &trimmedUrl)
{
    // Strict parsing rejects malformed text, which then serves as its own label in place of a
    // host.
    const QUrl uri(trimmedUrl, QUrl::StrictMode);
    return uri.isValid() ? uri.host() : trimmedUrl;
}

void logFailure(const QString &url, const QString &message)
{
    AppDiagnosticsLogger::instance().warn(logCategory, u"Online danmaku request failed",
                                          {{QStringLiteral("url"), AppDiagnosticsLogger::summarizeUrl(url)},
                                           {QStringLiteral("error"), message}});
}

const QRegularExpression &pattern(int which)
{
    // buildSearchHint picks these by position, so the order is fixed: 0 to 2 capture an episode
    // number, 3 to 5 are the same shapes without a capture and serve removal, 6 and 7 match
    // bracketed parts, 8 release tags, 9 runs of white space. The list is built once and lives
    // until the program ends, which keeps the returned reference valid.
    static const QList<QRegularExpression> patterns = [] {
        const auto ci = QRegularExpression::CaseInsensitiveOption;
        QList<QRegularExpression> list{
            QRegularExpression(QStringLiteral("\\bS\\d{1,2}\\s*E(\\d{1,3})\\b"), ci),
            QRegularExpression(QStringLiteral("\\bEP?\\s*\\.?-?\\s*(\\d{1,3})\\b"), ci),
            QRegularExpression(QStringLiteral("第\\s*(\\d{1,3})\\s*[话話集]"), ci),
            QRegularExpression(QStringLiteral("\\bS\\d{1,2}\\s*E\\d{1,3}\\b"), ci),
            QRegularExpression(QStringLiteral("\\bEP?\\s*\\.?-?\\s*\\d{1,3}\\b"), ci),
            QRegularExpression(QStringLiteral("第\\s*\\d{1,3}\\s*[话話集]"), ci),
            QRegularExpression(QStringLiteral("\\[[^\\]]*]")),
            QRegularExpression(QStringLiteral("\\([^)]*\\)")),
            QRegularExpression(QStringLiteral("\\b(2160p|1080p|720p|x265|x264|hevc|av1|web-?dl|webrip|bluray|bdrip|aac|flac|ac3|dts)\\b"), ci),
            QRegularExpression(QStringLiteral("\\s+")),
        };
        for (QRegularExpression &re : list)
            re.optimize();
        return list;
    }();
    return patterns.at(which);
}

QString sourceName(const QString &label, const QString &title)
{
    return QStringLiteral("online(") + label + QStringLiteral("): ") + title;
}

} // namespace

namespace danmaku_detail {

SearchHint buildSearchHint(const QString &name)
{
    // An underscore counts as a word character in a regular expression, so the \b in the patterns
    // would not match between "_" and "S01E05". Turning underscores into spaces first makes such
    // names recognisable.
    const QString text = QString(name).replace(u'_', u' ').trimmed();
    SearchHint hint;
    std::optional<qsizetype> cut;
    for (int i = 0; i < 3; ++i) {
        const QRegularExpressionMatch m = pattern(i).match(text);
        if (!m.hasMatch())
            continue;
        // The first pattern that matches sets the episode, so an "S01E05" form wins over a looser
        // "EP 5".
        if (!hint.episode)
            hint.episode = m.captured(1).toLongLong();
        // The cut is the earliest start of all matching patterns, even when a later pattern did
        // not supply the episode. "Show_Name_S01E05_1080p" gives episode 5 and a cut at 10, which
        // leaves "Show Name".
        cut = cut ? std::min(*cut, m.capturedStart()) : m.capturedStart();
    }
    // A marker at the very start would leave no title, so the whole text is kept and the marker is
    // removed below: "S01E05 Pilot" becomes "Pilot".
    QString base = cut && *cut >= 1 ? text.left(*cut).trimmed() : text;
    for (int i = 3; i <= 8; ++i)
        base.replace(pattern(i), QStringLiteral(" "));
    // Each removal above leaves a space behind, so runs of white space are collapsed only after
    // the last one.
    base = base.replace(pattern(9), QStringLiteral(" ")).trimmed();
    // The second trim drops a space that the cut at 80 characters may leave at the end.
    if (base.size() > 80)
        base = base.left(80).trimmed();
    // A name made up only of removable parts, such as "[1080p]", falls back to the text itself, so
    // the title is empty only when the name holds nothing but spaces and underscores.
    hint.title = base.isEmpty() ? stripFileExtension(text) : base;
    return hint;
}

// Asks by title alone first and adds the episode number only when that finds nothing and the
// number is at least 1. The title is taken by value because the coroutine outlives the call
// expression; the client is a reference and must stay alive until the task has finished.
QCoro::Task<QList<DandanplaySearchEpisodeResult>> searchEpisodesSmart(DandanplayApiClient &client, QString title,
                                                                      std::optional<qint64> episode)
{
    QList<DandanplaySearchEpisodeResult> byTitle = co_await client.searchEpisodes(title);
    if (!byTitle.isEmpty())
        co_return byTitle;
    if (episode && *episode >= 1)
        co_return co_await client.searchEpisodes(title, episode);
    co_return {};
}

DandanplaySearchEpisodeResult pickSearchCandidate(const QList<DandanplaySearchEpisodeResult> &results,
                                                  std::optional<qint64> episode)
{
    if (results.isEmpty())
        throw std::logic_error("candidates must not be empty");
    // A result with the wanted number wins; without a usable number or an equal one the server's
    // first result is taken, so the choice can be a different episode of the title.
    if (episode && *episode >= 1) {
        for (const DandanplaySearchEpisodeResult &r : results) {
            if (r.episodeNumber == episode)
                return r;
        }
    }
    return results.first();
}

} // namespace danmaku_detail

QString stripFileExtension(const QString &name)
{
    static const QSet<QString> extensions{"mkv", "mp4", "m4v", "mov", "avi", "flv", "webm", "ts", "m2ts",
                                          "mpg", "mpeg", "wmv", "rm", "rmvb", "3gp", "xml"};
    const QString trimmed = name.trimmed();
    const qsizetype dot = trimmed.lastIndexOf(u'.');
    // A name without a dot, or with its only dot in front like ".mkv", is returned whole, so the
    // result is not emptied.
    if (dot <= 0)
        return trimmed;
    // Only known extensions are removed, because a dot is often part of the title:
    // "Movie.2024.MKV" becomes "Movie.2024", while "Show.Vol.2" stays as it is.
    if (extensions.contains(trimmed.mid(dot + 1).toLower()))
        return trimmed.left(dot);
    return trimmed;
}

DandanplaySearchInputHint suggestDandanplaySearchInput(const QString &name)
{
    return DandanplaySearchInputHint{danmaku_detail::buildSearchHint(name).title};
}

QString resolveEffectiveDanmakuApiBaseUrl(const QString &url)
{
    if (shouldUseBuiltInProxyForOfficialUrl(url))
        return builtInDandanplayProxyUrl();
    return normalizeDanmakuApiBaseUrl(url);
}

QCoro::Task<QList<DanmakuSource>> loadOnlineDanmakuSources(OnlineDanmakuLoadRequest request)
{
    const QString name = stripFileExtension(request.fileName);
    const QString mode = apiMatchMode(request);
    const int chConvert = apiChConvert(request.chConvert);
    QList<DanmakuSource> sources;
    // Each address's failure stays whole inside the text, so that the interface can word it.
    FailurePieces errors;
    // Counts failed addresses rather than pieces, since each failure adds two pieces to the list.
    int errorCount = 0;

    for (const QString &configured : std::as_const(request.apiUrls)) {
        const QString url = configured.trimmed();
        if (url.isEmpty())
            continue;
        const QString base = resolveEffectiveDanmakuApiBaseUrl(url);
        if (base.isEmpty())
            continue;
        DandanplayApiClient client(base);
        // The exception is held until after the try block so that the client is closed on success
        // and failure alike before the failure is reported.
        std::exception_ptr failure;
        try {
            qint64 episodeId = 0;
            double shift = 0.0;
            QString animeTitle;
            QString episodeTitle;
            const DandanplayMatchResponse matched =
                co_await client.match(name, request.fileHash, request.fileSizeBytes, request.videoDurationSeconds, mode);
            // Only the first match is used. A reply that reports failure or has no matches leads
            // to the title search and is not itself an error.
            if (matched.success && matched.errorCode == 0 && !matched.matches.isEmpty()) {
                const DandanplayMatchResult &first = matched.matches.first();
                episodeId = first.episodeId;
                // Only a match brings a time shift; an episode found by the search keeps 0.0.
                shift = first.shift;
                animeTitle = first.animeTitle;
                episodeTitle = first.episodeTitle;
            } else {
                // The name has already lost its extension here, so the hint is built from the same
                // text that the match request used.
                const SearchHint hint = danmaku_detail::buildSearchHint(name);
                if (!hint.title.isEmpty()) {
                    const QList<DandanplaySearchEpisodeResult> results =
                        co_await danmaku_detail::searchEpisodesSmart(client, hint.title, hint.episode);
                    if (!results.isEmpty()) {
                        const DandanplaySearchEpisodeResult picked = danmaku_detail::pickSearchCandidate(results, hint.episode);
                        episodeId = picked.episodeId;
                        animeTitle = picked.animeTitle;
                        episodeTitle = picked.episodeTitle;
                    }
                }
            }
            // The id is still 0 when neither the match nor the search found an episode; the
            // address then adds neither a source nor an error.
            if (episodeId > 0) {
                const DandanplayCommentResponse response =
                    co_await client.getComments(episodeId, request.mergeRelated, chConvert);
                QList<DanmakuItem> items = DanmakuParser::parseDandanplayComments(response.comments, shift);
                if (!items.isEmpty()) {
                    const QString anime = animeTitle.trimmed().isEmpty() ? QStringLiteral("Unknown") : animeTitle.trimmed();
                    // The outer trim removes the joining space when the episode title is blank, so
                    // two blank titles give just "Unknown".
                    const QString title = QString(anime + u' ' + episodeTitle.trimmed()).trimmed();
                    sources.append(DanmakuSource{sourceName(labelOf(url), title), std::move(items)});
                }
            }
        } catch (...) {
            failure = std::current_exception();
        }
        client.close();
        if (failure) {
            const QString message = failureText(failure);
            logFailure(url, message);
            // Every failure is logged above, but only the first few are kept for the caller.
            if (errorCount < maxOnlineDanmakuErrors) {
                // The line break goes before each entry except the first, so the finished text has
                // none at its end.
                errors.append({(errorCount > 0 ? u"\n"_qs : QString()) + u'[' + url + u"] ", {}});
                errors.append({{}, failure});
                ++errorCount;
            }
        }
    }

    // An empty list is a normal result when the caller did not ask for an exception or when no
    // address failed; a single delivered source also outweighs any failures.
    if (!sources.isEmpty() || !request.throwIfEmpty || errors.isEmpty())
        co_return sources;
    throw WithFramedFailures<AppError>(std::move(errors));
}

QCoro::Task<std::optional<DanmakuSource>> loadOnlineDanmakuByEpisodeId(QString baseUrl, qint64 episodeId,
                                                                       QString chConvert, bool mergeRelated,
                                                                       QString sourceLabel, QString title)
{
    // nullopt covers an id that is not positive, an address that resolves to nothing and an
    // episode without comments. A failed request is thrown instead, so the caller can tell the two
    // apart.
    if (episodeId <= 0)
        co_return std::nullopt;
    const QString base = resolveEffectiveDanmakuApiBaseUrl(baseUrl);
    if (base.isEmpty())
        co_return std::nullopt;
    DandanplayApiClient client(base);
    DandanplayCommentResponse response;
    try {
        response = co_await client.getComments(episodeId, mergeRelated, apiChConvert(chConvert));
    } catch (...) {
        // The client is closed before the exception goes on, because the close after the handler
        // is skipped on this path.
        client.close();
        logFailure(baseUrl, failureText());
        throw;
    }
    client.close();
    // An episode chosen by hand comes without a match result, so its comments are not shifted.
    QList<DanmakuItem> items = DanmakuParser::parseDandanplayComments(response.comments, 0.0);
    if (items.isEmpty())
        co_return std::nullopt;
    const QString trimmedTitle = title.trimmed();
    // With a blank title, id 123 is shown as "Episode 123".
    const QString shown = trimmedTitle.isEmpty() ? QString(QStringLiteral("Episode ") + QString::number(episodeId))
                                                 : trimmedTitle;
    co_return DanmakuSource{sourceName(sourceLabel, shown), std::move(items)};
}

QCoro::Task<QList<DandanplaySearchCandidate>> searchOnlineDanmakuCandidates(QStringList apiUrls, QString keyword,
                                                                           std::optional<qint64> episode)
{
    const QString term = keyword.trimmed();
    if (term.isEmpty())
        co_return {};
    QList<DandanplaySearchCandidate> candidates;
    QSet<QString> seen;
    std::exception_ptr lastError;
    for (const QString &configured : std::as_const(apiUrls)) {
        const QString url = configured.trimmed();
        if (url.isEmpty())
            continue;
        const QString base = resolveEffectiveDanmakuApiBaseUrl(url);
        if (base.isEmpty())
            continue;
        const QString label = labelOf(url);
        DandanplayApiClient client(base);
        try {
            const QList<DandanplaySearchEpisodeResult> episodes =
                co_await danmaku_detail::searchEpisodesSmart(client, term, episode);
            for (const DandanplaySearchEpisodeResult &e : episodes) {
                // The key joins address and id, so an address entered twice or an episode returned
                // twice yields one candidate, while the same id from another address is kept.
                const QString key = url + u'#' + QString::number(e.episodeId);
                if (seen.contains(key))
                    continue;
                seen.insert(key);
                candidates.append(DandanplaySearchCandidate{url, label, e.episodeId, e.animeTitle, e.episodeTitle,
                                                            e.episodeNumber});
            }
        } catch (...) {
            // Only the latest failure is kept for the caller; earlier ones remain in the log.
            lastError = std::current_exception();
            logFailure(url, failureText(lastError));
        }
        client.close();
    }
    // Any candidate outweighs the failures. With no candidates and no failure the empty list is
    // returned, which means that nothing matched.
    if (!candidates.isEmpty() || !lastError)
        co_return candidates;
    std::rethrow_exception(lastError);
}

std::optional<QString> danmakuFileHash(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Md5);
    constexpr qint64 pieceBytes = 1024 * 1024;
    // The buffer starts uninitialised, so only the bytes that a read delivered may be hashed.
    QByteArray piece(pieceBytes, Qt::Uninitialized);
    qint64 remaining = danmakuFileHashBytes;
    while (remaining > 0) {
        // The smaller of the two sizes keeps the last read from going past the hashed range.
        const qint64 read = file.read(piece.data(), std::min(pieceBytes, remaining));
        if (read < 0)
            return std::nullopt;
        // A file shorter than the limit ends here and is hashed in full; an empty file gives the
        // MD5 of no data, not nullopt.
        if (read == 0)
            break;
        hash.addData(QByteArrayView(piece.constData(), read));
        // A read may deliver less than it was asked for, so the count falls by what really
        // arrived.
        remaining -= read;
    }
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace tavimo
