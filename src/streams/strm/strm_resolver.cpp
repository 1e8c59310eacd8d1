/*
 * Turns an STRM source into a list of playable targets. resolve() looks in the cache, has
 * StrmTextReader fetch the text and StrmTargetParser split it, then runs the addresses through
 * resolveReference(), which places relative ones beside the source. What remains after filtering
 * is returned and, for a plain read, stored. The cache is one list for the whole process and has
 * no lock, so callers have to stay on one thread.
 */
#include "streams/strm/strm_resolver.h"

#include "streams/stream_resolver/stream_url_rules.h"
#include "streams/strm/strm_target_parser.h"
#include "streams/strm/strm_text_reader.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace tavimo {

namespace {

const QString emptySourceError = QStringLiteral("STRM 源为空");
const QString contentNeedsStreamError = QStringLiteral("无法读取 STRM：content:// URI 需要 readStream");
const QString unreadableError = QStringLiteral("无法读取 STRM 内容");
const QString noLinkError = QStringLiteral("STRM 内容中未找到可播放链接");
const QString noResolvedTargetError = QStringLiteral("STRM 链接解析失败");

struct StrmCacheEntry
{
    QString key;
    StrmResolution resolution;
};

QList<StrmCacheEntry> &strmCache()
{
    static QList<StrmCacheEntry> entries; // insertion order
    return entries;
}

bool isWindowsPath(QStringView text)
{
    static const QRegularExpression drive(QStringLiteral("^[a-zA-Z]:[\\\\/]"));
    return drive.match(text).hasMatch();
}

bool isUncPath(QStringView text)
{
    return text.startsWith(u"\\\\");
}

// "C:\v\a.strm" becomes path "/C:/v/a.strm" without a host, and "\\nas\v\a.strm" becomes host
// "nas" with path "/v/a.strm". DecodedMode keeps a "%" in a file name a plain character instead of
// the start of an escape.
QUrl windowsPathToFileUrl(const QString &path)
{
    QString slashed = path;
    slashed.replace(u'\\', u'/');
    QUrl url;
    url.setScheme(QStringLiteral("file"));
    if (isUncPath(path)) {
        const QString rest = slashed.mid(2);
        // For a bare "\\nas" the index is -1: left(-1) returns the whole text as the host, and the
        // path falls back to "/".
        const qsizetype slash = rest.indexOf(u'/');
        url.setHost(rest.left(slash));
        url.setPath(slash < 0 ? QStringLiteral("/") : rest.mid(slash), QUrl::DecodedMode);
    } else {
        url.setPath(u'/' + slashed, QUrl::DecodedMode);
    }
    return url;
}

// None when the URI names no Windows path (another scheme, or a backslash inside a segment).
std::optional<QString> fileUrlToWindowsPath(const QUrl &url)
{
    if (url.scheme().compare(u"file", Qt::CaseInsensitive) != 0)
        return std::nullopt;
    const QString path = url.path(QUrl::FullyDecoded);
    // The path is fully decoded here, so an escaped "%5C" is caught as well as a literal
    // backslash.
    if (path.contains(u'\\'))
        return std::nullopt;
    QString native = path;
    native.replace(u'/', u'\\');
    if (!url.host().isEmpty())
        return u"\\\\" + url.host() + native;
    // "/C:/v/b.mkv" passes and loses its leading slash, giving "C:\v\b.mkv". A path such as
    // "/v/b.mkv" has no drive and gives none.
    static const QRegularExpression drive(QStringLiteral("^/[a-zA-Z]:(/|$)"));
    if (drive.match(path).hasMatch())
        return native.mid(1);
    return std::nullopt;
}

bool isHttpSource(const QString &source)
{
    return StreamUrlRules::looksLikeNetworkUrl(source);
}

} // namespace

bool StrmResolver::looksLikeStrmFileName(QStringView name)
{
    return name.trimmed().toString().toLower().endsWith(u".strm");
}

bool StrmResolver::looksLikeStrmPathOrUrl(QStringView text)
{
    const QString trimmed = text.trimmed().toString();
    if (trimmed.isEmpty())
        return false;
    QString examined;
    const auto url = StreamUrlRules::parse(trimmed);
    if (url && !url->path().isEmpty()) {
        examined = url->path().section(u'/', -1);
    } else {
        // Without a path, the text before any query or fragment.
        const qsizetype cut = trimmed.indexOf(QRegularExpression(QStringLiteral("[?#]")));
        examined = cut < 0 ? trimmed : trimmed.left(cut);
    }
    return examined.toLower().endsWith(u".strm");
}

std::optional<StrmTarget> StrmResolver::parseFirstTarget(QStringView text)
{
    const QList<StrmTarget> targets = StrmTargetParser::parse(text, 1);
    if (targets.isEmpty() || targets.first().url().trimmed().isEmpty())
        return std::nullopt;
    return targets.first();
}

void StrmResolver::clearCache()
{
    strmCache().clear();
}

// The arguments are taken by value because the coroutine may still need them after the caller's
// own objects are gone. An empty source is accepted when a stream is given; relative targets then
// stay as written, for lack of a location.
QCoro::Task<StrmResolution> StrmResolver::resolve(QString source, StreamHeaders headers, ByteChunkStream readStream)
{
    source = source.trimmed();
    const bool hasStream = static_cast<bool>(readStream);
    if (source.isEmpty() && !hasStream)
        co_return StrmResolution::failure(emptySourceError);

    // Only plain reads are remembered: in practice local STRM files.
    std::optional<QString> key;
    // A stream or extra headers can change what the same source yields, so either one leaves the
    // key unset and bypasses the cache for both lookup and storing.
    if (!hasStream && headers.isEmpty())
        key = u"src:" + source;
    if (key) {
        for (const StrmCacheEntry &entry : std::as_const(strmCache()))
            if (entry.key == *key && entry.resolution.isSuccess()) {
                StrmResolution hit = entry.resolution; // co_return moves from lvalues
                co_return hit;
            }
    }

    const bool httpSource = isHttpSource(source);
    const std::optional<StrmTextReader::Result> read = co_await StrmTextReader::read(source, headers, std::move(readStream));
    if (!read) {
        const auto url = StreamUrlRules::parse(source);
        const bool content = url && url->scheme() == u"content";
        co_return StrmResolution::failure(content ? contentNeedsStreamError : unreadableError, httpSource);
    }

    // Text never holds a NUL: content that does is binary (a video misnamed .strm) and names no
    // link, whatever else its lines happen to hold.
    const QList<StrmTarget> parsed =
        read->text.contains(QChar(0)) ? QList<StrmTarget>() : StrmTargetParser::parse(read->text, maxTargets);
    // A network source, or content longer than the reader's limit, may be the media itself, so
    // both failures below pass this hint on.
    const bool fallback = httpSource || read->truncated;
    if (parsed.isEmpty())
        co_return StrmResolution::failure(noLinkError, fallback);

    QList<StrmTarget> targets;
    for (const StrmTarget &target : parsed) {
        QString url = target.url().trimmed();
        if (url.isEmpty())
            continue;
        if (!source.isEmpty())
            url = resolveReference(source, url).value_or(url).trimmed();
        if (url.isEmpty())
            continue;
        // Text from the network may only lead to the network, never to a local file.
        if (httpSource && !StreamUrlRules::looksLikeNetworkUrl(url))
            continue;
        targets.append(StrmTarget(url, target.httpHeaders()));
        if (targets.size() >= maxTargets)
            break;
    }
    if (targets.isEmpty())
        co_return StrmResolution::failure(noResolvedTargetError, fallback);

    StrmResolution resolution = StrmResolution::success(targets);
    if (key) {
        QList<StrmCacheEntry> &entries = strmCache();
        // Another call for the same source may have stored its result while this one was waiting
        // for the read. Removing that entry first keeps the keys unique.
        entries.removeIf([&key](const StrmCacheEntry &e) { return e.key == *key; });
        entries.append({*key, resolution});
        // The 129th entry empties the list and only the newest is put back; there is no eviction
        // by age or use.
        if (entries.size() > maxCacheEntries) {
            entries.clear();
            entries.append({*key, resolution});
        }
    }
    co_return resolution;
}

// Returns none only for a blank target; a target that cannot be resolved comes back trimmed but
// otherwise as written. The order of the cases matters: Windows paths are tested before URL
// parsing, which would take the drive letter for a scheme.
std::optional<QString> StrmResolver::resolveReference(const QString &sourceText, const QString &targetText)
{
    const QString source = sourceText.trimmed();
    const QString target = targetText.trimmed();
    if (target.isEmpty())
        return std::nullopt;

    // 1. A Windows source: resolve as a URI reference against its file URI, then back.
    if (isWindowsPath(source) || isUncPath(source)) {
        const QUrl reference(target, QUrl::TolerantMode);
        if (!reference.isValid())
            return target;
        // A target on another drive, such as "D:\x.mkv", also leaves here or just above, since "D"
        // is read as a scheme.
        if (!reference.scheme().isEmpty() && reference.scheme().compare(u"file", Qt::CaseInsensitive) != 0)
            return target;
        const QUrl resolved = windowsPathToFileUrl(source).resolved(reference);
        return fileUrlToWindowsPath(resolved).value_or(target);
    }
    // 2. A Windows target stands on its own.
    if (isWindowsPath(target) || isUncPath(target))
        return target;

    const QUrl reference(target, QUrl::TolerantMode);
    if (!reference.isValid())
        return target;
    // 3. A target with a scheme.
    if (!reference.scheme().isEmpty()) {
        if (reference.scheme().compare(u"file", Qt::CaseInsensitive) != 0)
            return target;
        const QString local = reference.toLocalFile();
        return local.isEmpty() ? target : local;
    }
    // 4. A relative target: against a URI source as a URI, otherwise against the source's path.
    const auto sourceUrl = StreamUrlRules::parse(source);
    if (sourceUrl && !sourceUrl->scheme().isEmpty()) {
        const QUrl resolved = sourceUrl->resolved(reference);
        return resolved.isValid() ? resolved.toString() : target;
    }
    // A plain path: the target is a file name, so "#", "?" and "%" in it are characters.
    if (QDir::isAbsolutePath(target))
        return QDir::cleanPath(target);
    // With the source "/m/a.strm" the target "../b.mkv" is joined to "/m/../b.mkv" and cleaned to
    // "/b.mkv".
    return QDir::cleanPath(QFileInfo(source).path() + u'/' + target);
}

} // namespace tavimo
