/*
 * Keeps a bounded list of diagnostic entries in memory and reduces whatever goes into it to short,
 * single-line, masked text. The level methods all end in log(), which masks and cuts the message,
 * turns each data value into text by its type through stringify(), stamps the entry and drops the
 * oldest one beyond the limit. Addresses take their own path through summarizeUrl(), which masks
 * query values one by one, while free text goes through the patterns of maskSecrets(). The
 * summarising helpers are static and touch no entries, so they also work without the logger.
 * snapshot() and dumpText() read the entries back, oldest first.
 */
#include "core/app_diagnostics_logger.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QTimeZone>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <chrono>

namespace tavimo {

namespace {

qint64 nowUs()
{
    using namespace std::chrono;
    // Wall-clock time, which can step backwards; the order of the entries comes from insertion and
    // not from this stamp.
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

bool isWhite(QChar c)
{
    // The regular-expression white-space class: Unicode spaces, line and paragraph separators, BOM.
    return c.isSpace() || c == QChar(0xFEFF);
}

const QSet<QString> &secretQueryKeys()
{
    // Exact names in lower case, since maskQueryValue() lowers the key before looking it up.
    // "account" is secret only through this set: isSecretName() does not match it.
    static const QSet<QString> keys = {
        u"access_token"_qs, u"account"_qs, u"api_key"_qs, u"apikey"_qs, u"auth"_qs, u"authorization"_qs,
        u"cookie"_qs, u"key"_qs, u"password"_qs, u"sign"_qs, u"signature"_qs, u"token"_qs};
    return keys;
}

// Names whose value is a secret wherever they appear: query and form keys, JSON fields, path
// parameters, headers. Matched as whole words, case-insensitively.
const QString &secretNamePattern()
{
    static const QString pattern = QStringLiteral(
        "(?:[\\w.\\-]*(?:token|passw|passwd|secret|api[_\\-]?key|apikey|auth|signature|session|cookie|credential)"
        "[\\w.\\-]*|pw|pwd|pass|key|sign|sid|jsessionid|phpsessid)");
    return pattern;
}

// The same names as they stand in free text: also a bare "sig" (signed addresses) and names whose
// "_" or "-" is percent-encoded ("api%5Fkey"). Query values of a parsed address keep their own rule.
const QString &freeTextSecretNamePattern()
{
    static const QString part = QStringLiteral("(?:[\\w.\\-]|%5[Ff]|%2[Dd])*");
    // Only non-capturing groups may stand in here: maskSecrets() embeds the pattern and refers to
    // its own groups by number, which a further capturing group would shift.
    static const QString pattern = u"(?:"_qs + part
        + u"(?:token|passw|passwd|secret|api(?:[_\\-]|%5[Ff]|%2[Dd])?key|apikey|auth|signature|session|cookie|credential)"_qs
        + part + u"|pw|pwd|pass|key|sign|sig|sid|jsessionid|phpsessid)"_qs;
    return pattern;
}

bool isSecretName(QStringView name)
{
    // Anchored at both ends, so the whole name must match: "x-session-id" does through "session",
    // but "keyboard" does not through "key".
    static const QRegularExpression re(QStringLiteral("^") + secretNamePattern() + QStringLiteral("$"), QRegularExpression::CaseInsensitiveOption);
    return re.match(name.trimmed()).hasMatch();
}

int defaultPort(const QString &scheme)
{
    if (scheme == u"http") return 80;
    if (scheme == u"https") return 443;
    // No real port equals -1, so summarizeUrl() shows any explicit port of another scheme.
    return -1;
}

} // namespace

QString levelName(AppDiagnosticsLogLevel level)
{
    switch (level) {
    case AppDiagnosticsLogLevel::Debug: return QStringLiteral("DEBUG");
    case AppDiagnosticsLogLevel::Info: return QStringLiteral("INFO");
    case AppDiagnosticsLogLevel::Warn: return QStringLiteral("WARN");
    case AppDiagnosticsLogLevel::Error: return QStringLiteral("ERROR");
    }
    return QStringLiteral("INFO");
}

QString AppDiagnosticsLogEntry::toTextLine() const
{
    QString line = AppDiagnosticsLogger::isoTime(timeUs) + u" [" + levelName(level) + u"] " + category + u": "
        + message;
    if (!data.isEmpty()) {
        QStringList pairs;
        // The map iterates by key, so equal data prints alike whatever order the caller gave: b=2
        // and a=1 read "a=1, b=2".
        for (auto it = data.cbegin(); it != data.cend(); ++it)
            pairs.append(it.key() + u'=' + it.value());
        line += u" | " + pairs.join(u", ");
    }
    return line;
}

// Runs on the first instance() call, so the session starts there and not at process start.
AppDiagnosticsLogger::AppDiagnosticsLogger() : m_sessionStartedAtUs(nowUs()) {}

AppDiagnosticsLogger &AppDiagnosticsLogger::instance()
{
    static AppDiagnosticsLogger *logger = new AppDiagnosticsLogger; // never destroyed
    return *logger;
}

QString AppDiagnosticsLogger::sanitizeInline(QStringView text, QStringView fallback, int limit)
{
    QString out;
    out.reserve(text.size());
    bool inWhite = false;
    for (QChar c : text) {
        if (isWhite(c)) {
            if (!inWhite)
                out.append(u' ');
            inWhite = true;
            continue;
        }
        inWhite = false;
        // The bar is kept for separating parts of a line, as toTextLine() does before the data.
        out.append(c == u'|' ? QChar(u'/') : c);
    }
    out = out.trimmed();
    // The fallback is returned as given, neither cleaned nor cut.
    if (out.isEmpty())
        return fallback.toString();
    // The dots count towards the limit: with limit 20, a text of 25 characters keeps 17 and gains
    // "...".
    if (out.size() > limit)
        return out.left(std::max(0, limit - 3)) + u"...";
    return out;
}

// Counted after sanitizeInline(), a value of up to 8 characters is hidden whole; 9 to 11 show one
// character at each end, 12 to 17 two, 18 to 23 three, and 24 or more four.
QString AppDiagnosticsLogger::maskMiddle(QStringView value)
{
    const QString v = sanitizeInline(value, {}, 64);
    if (v.size() <= 8)
        return QStringLiteral("***");
    // Never reveal more than a third of the value: short tokens keep fewer edge characters.
    const qsizetype keep = std::min<qsizetype>(4, v.size() / 6);
    if (keep == 0)
        return QStringLiteral("***");
    return v.left(keep) + u"..." + v.right(keep);
}

QString AppDiagnosticsLogger::maskQueryValue(QStringView key, QStringView value)
{
    const QString k = key.trimmed().toString().toLower();
    const QString v = value.trimmed().toString();
    if (v.isEmpty())
        return QString();
    // The substring tests reach further than isSecretName(): "design" contains "sign" and so has
    // its value masked too.
    const bool secretKey = secretQueryKeys().contains(k) || k.contains(u"token") || k.contains(u"auth")
        || k.contains(u"sign") || k.contains(u"pass") || isSecretName(k);
    // Length alone is enough: 17 characters or more are masked even under a harmless key. What
    // passes has at most 16, so the limit of 20 below never cuts.
    if (secretKey || v.size() >= 17)
        return maskMiddle(v);
    return sanitizeInline(v, {}, 20);
}

QString AppDiagnosticsLogger::maskSecrets(QStringView text)
{
    using RE = QRegularExpression;
    // user:password@ in an address, with or without a scheme.
    // A password may hold an unencoded "@": the user information runs to the last "@" before the
    // host. The "//" may also stand JSON-escaped (a backslash before each slash).
    static const RE userInfo(QStringLiteral("((?:[A-Za-z][A-Za-z0-9+.\\-]*:)?(?://|\\\\/\\\\/))[^/\\\\\\s?#\"'<>]*@"));
    static const RE bareUserInfo(QStringLiteral("(^|[\\s\"'(<\\[{=,;])[^\\s/@:\"'(<\\[{]+:[^\\s/\"']*@(?=[\\w\\[])"));
    // Header lines whose whole value is a credential.
    static const RE wholeValue(QStringLiteral("\\b(authorization|proxy-authorization|cookie|set-cookie)(\\s*[:=]\\s*)[^\\r\\n,]+"),
                               RE::CaseInsensitiveOption);
    // "AccessToken":"...", 'Pw': '...' and the like.
    static const RE jsonValue(QStringLiteral("([\"'])(") + freeTextSecretNamePattern()
                                  + QStringLiteral(")\\1(\\s*:\\s*)([\"'])(?:\\\\.|(?!\\4).)*\\4"),
                              RE::CaseInsensitiveOption);
    // key=value, key: value, ;jsessionid=value, also percent-encoded "=".
    static const RE pairValue(QStringLiteral("(?<![\\w\\-])(") + freeTextSecretNamePattern()
                                  + QStringLiteral(")(\\s*(?:=|%3D|:)\\s*\"?)[^\\s\"&;,)}\\]?#]+"),
                              RE::CaseInsensitiveOption);
    QString out = text.toString();
    // Each pattern needs a word that a plain text rarely has; without it the pattern cannot match,
    // and is not even compiled (which costs more than the app's first lines at start-up).
    const auto has = [&out](QLatin1StringView word) { return out.contains(word, Qt::CaseInsensitive); };
    if (out.contains(u'@')) {
        out.replace(userInfo, QStringLiteral("\\1***@"));
        // Takes the form without slashes, which the first pattern needs: "user:p@ss@host" becomes
        // "***@host".
        out.replace(bareUserInfo, QStringLiteral("\\1***@"));
    }
    // Must come before the pair pattern, whose value ends at the first blank: in "Authorization:
    // Bearer abc" that one would hide "Bearer" and leave "abc". This one runs on to a comma or the
    // end of the line.
    if (has(QLatin1StringView("authorization")) || has(QLatin1StringView("cookie")))
        out.replace(wholeValue, QStringLiteral("\\1\\2***"));
    // Every secret name holds one of these.
    static constexpr const char *nameParts[] = {"token", "pass", "secret",     "key", "auth", "sig",
                                                "session", "cookie", "credential", "pw",  "sid"};
    // A name added to the patterns that contains none of these parts needs an entry in the list as
    // well, or both replacements are skipped for it.
    if (std::any_of(std::begin(nameParts), std::end(nameParts),
                    [&has](const char *part) { return has(QLatin1StringView(part)); })) {
        // Quoted names need their own step, because the pair pattern wants the separator right
        // after the name and finds a quote there. The captured quotes are put back, so {"Pw": "a
        // b"} becomes {"Pw": "***"}.
        out.replace(jsonValue, QStringLiteral("\\1\\2\\1\\3\\4***\\4"));
        // The value ends at a blank, quote, "&", ";", comma, "#" or closing bracket, so
        // "token=abc&x=1" becomes "token=***&x=1".
        out.replace(pairValue, QStringLiteral("\\1\\2***"));
    }
    return out;
}

QString AppDiagnosticsLogger::summarizeUrl(QStringView text)
{
    const QString trimmed = text.trimmed().toString();
    if (trimmed.isEmpty())
        return QString();
    const QUrl url(trimmed, QUrl::StrictMode);
    // An address that does not parse strictly is still shown without its secrets.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().trimmed().isEmpty())
        return sanitizeInline(maskSecrets(trimmed), {}, 220);

    // Rebuilt from single parts, so a user name and password are left out altogether and need no
    // mask.
    const QString scheme = url.scheme().toLower();
    QString out = scheme + u"://" + url.host(QUrl::FullyDecoded).toLower();
    // Port 443 is dropped for https but shown for http.
    if (url.port() != -1 && url.port() != defaultPort(scheme))
        out += u':' + QString::number(url.port());
    QString path = url.path(QUrl::FullyEncoded).trimmed();
    if (path.isEmpty())
        path = QStringLiteral("/");
    // Path parameters such as ";jsessionid=" carry sessions.
    out += sanitizeInline(maskSecrets(path), {}, 160);

    if (url.hasQuery()) {
        // Decode every key and value ("+" is a blank), group values by key, order by key.
        QMap<QString, QStringList> params;
        // Taken encoded and split before decoding, so "%26" or "%3D" inside a value does not break
        // it: "a=1%262" stays one value, "1&2".
        const QString query = url.query(QUrl::FullyEncoded);
        for (const QString &part : query.split(u'&', Qt::SkipEmptyParts)) {
            // Only the first "=" divides: "a=b=c" gives key "a" and value "b=c". A part without
            // one is a key with an empty value.
            const qsizetype eq = part.indexOf(u'=');
            QString rawKey = eq < 0 ? part : part.left(eq);
            QString rawValue = eq < 0 ? QString() : part.mid(eq + 1);
            // Plus signs are replaced before percent-decoding; afterwards a real plus, sent as
            // "%2B", would turn into a blank too.
            rawKey.replace(u'+', u' ');
            rawValue.replace(u'+', u' ');
            const QString k = QUrl::fromPercentEncoding(rawKey.toUtf8());
            params[k].append(QUrl::fromPercentEncoding(rawValue.toUtf8()));
        }
        QStringList pairs;
        for (auto it = params.cbegin(); it != params.cend(); ++it) {
            const QString key = sanitizeInline(it.key(), {}, 40);
            if (key.isEmpty())
                continue;
            QStringList shown;
            for (const QString &value : it.value()) {
                const QString masked = maskQueryValue(key, value);
                if (!masked.isEmpty())
                    shown.append(masked);
            }
            // A key whose values are all empty stands alone: "b=2&a=1&c&a=3" is shown as
            // "a=1,3&b=2&c".
            pairs.append(shown.isEmpty() ? key : key + u'=' + shown.join(u','));
        }
        if (!pairs.isEmpty())
            out += u'?' + pairs.join(u'&');
    }
    // Only the presence of a fragment is shown, since its text passes through none of the masks
    // above.
    if (url.hasFragment() && !url.fragment().isEmpty())
        out += u"#...";
    return sanitizeInline(out, {}, urlLimit);
}

QString AppDiagnosticsLogger::summarizeHeaderKeys(const QMap<QString, QString> &headers)
{
    QStringList names;
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        names.append(it.key());
    // Map keys are distinct already, but trimming can make two alike, such as "Host" and "Host ".
    // Case still counts, so "Host" and "host" both stay.
    QSet<QString> seen;
    QStringList out;
    for (const QString &n : names) {
        const QString t = n.trimmed();
        if (!t.isEmpty() && !seen.contains(t)) {
            seen.insert(t);
            out.append(t);
        }
    }
    if (out.isEmpty())
        return QStringLiteral("-");
    // Trimming can also change a name's place, so the map's order no longer suffices.
    std::sort(out.begin(), out.end());
    return out.join(u'|');
}

QString AppDiagnosticsLogger::summarizeHeaderKeys(const QList<std::pair<QByteArray, QByteArray>> &headers)
{
    QMap<QString, QString> map;
    // The values are left behind here, and a repeated name falls together into one key.
    for (const auto &[name, value] : headers)
        map.insert(QString::fromLatin1(name), QString());
    return summarizeHeaderKeys(map);
}

QString AppDiagnosticsLogger::summarizeError(QStringView error)
{
    return sanitizeInline(maskSecrets(error), {}, 220);
}

// Joins the first two non-blank lines, up to 180 characters each. That can reach 364 with the
// arrow, but log() then cuts it to valueLimit like any other value.
QString AppDiagnosticsLogger::summarizeStackTrace(QStringView trace)
{
    QStringList kept;
    for (QStringView line : trace.split(u'\n')) {
        const QStringView t = line.trimmed();
        if (t.isEmpty())
            continue;
        kept.append(sanitizeInline(t, {}, 180));
        if (kept.size() == 2)
            break;
    }
    return kept.join(u" <- ");
}

QString AppDiagnosticsLogger::isoTime(qint64 timeUs, bool utc)
{
    // Rounds down before the epoch as well: -1 µs gives -1 ms and 999 µs, where plain division
    // would give 0 ms and a negative remainder.
    const qint64 ms = timeUs >= 0 ? timeUs / 1000 : (timeUs - 999) / 1000;
    const int micros = static_cast<int>(timeUs - ms * 1000);
    const QDateTime dt = utc ? QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc())
                             : QDateTime::fromMSecsSinceEpoch(ms);
    QString out = dt.toString(u"yyyy-MM-ddTHH:mm:ss.zzz");
    // The three digits follow the milliseconds directly, giving six decimals: 234 ms and 567 µs
    // read ".234567". Whole milliseconds keep three.
    if (micros != 0)
        out += QStringLiteral("%1").arg(micros, 3, 10, QChar(u'0'));
    // Local times carry no offset mark, so a missing "Z" means local.
    if (utc)
        out += u'Z';
    return out;
}

QString AppDiagnosticsLogger::stringify(const QVariant &value)
{
    // An empty result makes log() leave the pair out.
    if (!value.isValid() || value.isNull())
        return QString();
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return value.toString();
    case QMetaType::Double:
    case QMetaType::Float:
        // The shortest digits that read back as the same double: 0.1 stays "0.1", but a float 0.1
        // is widened first and reads 0.10000000149011612.
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::QUrl:
        // Passed on in encoded form because summarizeUrl() parses strictly.
        return summarizeUrl(value.toUrl().toString(QUrl::FullyEncoded));
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        const bool utc = dt.timeSpec() == Qt::UTC;
        // A time in any zone other than UTC is shown as local time. The factor of 1000 leaves no
        // microseconds over, so at most three decimals appear.
        return isoTime(dt.toMSecsSinceEpoch() * 1000, utc);
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        QStringList parts;
        // A hash is copied into a map first, so its parts come out in key order and not in the
        // hash's arbitrary one.
        const QVariantMap map = value.typeId() == QMetaType::QVariantMap
            ? value.toMap()
            : [&] { QVariantMap m; const auto h = value.toHash(); for (auto it = h.begin(); it != h.end(); ++it) m.insert(it.key(), it.value()); return m; }();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            parts.append(sanitizeInline(it.key(), {}, 24) + u':' + sanitizeInline(maskSecrets(it.value().toString()), {}, 80));
        return sanitizeInline(parts.join(u'|'), {}, valueLimit);
    }
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        QStringList parts;
        for (const QVariant &v : value.toList())
            parts.append(sanitizeInline(maskSecrets(v.toString()), {}, 80));
        // The outer call cuts the joined text and turns the joining bars into slashes, so "a" and
        // "b" are logged as "a/b".
        return sanitizeInline(parts.join(u'|'), {}, valueLimit);
    }
    default:
        return sanitizeInline(maskSecrets(value.toString()), {}, valueLimit);
    }
}

void AppDiagnosticsLogger::log(AppDiagnosticsLogLevel level, QStringView category, QStringView message,
                               const LogData &data)
{
    AppDiagnosticsLogEntry entry;
    entry.level = level;
    entry.category = sanitizeInline(category, u"app", categoryLimit);
    // Masked before cutting, so that a cut never leaves the start of a secret unmasked.
    entry.message = sanitizeInline(maskSecrets(message), {}, messageLimit);
    for (const auto &[rawKey, rawValue] : data) {
        const QString key = sanitizeInline(rawKey, {}, keyLimit);
        // A pair with a blank key or an empty value is dropped whole, so no line shows a bare
        // "key=".
        if (key.isEmpty())
            continue;
        const QString value = stringify(rawValue);
        if (value.isEmpty())
            continue;
        entry.data.insert(key, value);
    }
    entry.timeUs = nowUs();
    m_entries.push_back(std::move(entry));
    // Entries are added only here, one at a time, so at most one is dropped per call, the oldest.
    while (m_entries.size() > static_cast<size_t>(maxEntries))
        m_entries.pop_front();
}

void AppDiagnosticsLogger::debug(QStringView message)
{
    log(AppDiagnosticsLogLevel::Debug, u"stdout", message);
}

void AppDiagnosticsLogger::info(QStringView category, QStringView message, const LogData &data)
{
    log(AppDiagnosticsLogLevel::Info, category, message, data);
}

void AppDiagnosticsLogger::warn(QStringView category, QStringView message, const LogData &data)
{
    log(AppDiagnosticsLogLevel::Warn, category, message, data);
}

void AppDiagnosticsLogger::error(QStringView category, QStringView message, QStringView error,
                                 const LogData &data, QStringView stackTrace)
{
    LogData all = data;
    // Appended after the caller's pairs, so a non-empty error replaces a caller's own "error"
    // pair. An empty one is dropped by log().
    all.append({QStringLiteral("error"), summarizeError(error)});
    if (!stackTrace.isEmpty())
        all.append({QStringLiteral("stack"), summarizeStackTrace(stackTrace)});
    log(AppDiagnosticsLogLevel::Error, category, message, all);
}

QList<AppDiagnosticsLogEntry> AppDiagnosticsLogger::snapshot() const
{
    // A copy, oldest first, which later log() calls do not change.
    return QList<AppDiagnosticsLogEntry>(m_entries.begin(), m_entries.end());
}

QString AppDiagnosticsLogger::dumpText(int count) const
{
    // Must come before the clamp below, whose upper bound may not be less than its lower bound of
    // 1.
    if (m_entries.empty())
        return QStringLiteral("(empty)");
    const int total = static_cast<int>(m_entries.size());
    // A count of zero or less still gives the newest entry, and one above the total gives them
    // all.
    const int n = std::clamp(count, 1, total);
    QStringList lines;
    lines.reserve(n);
    // With 10 entries and a count of 3 this walks 7, 8 and 9, so the newest comes last.
    for (int i = total - n; i < total; ++i)
        lines.append(m_entries[i].toTextLine());
    return lines.join(u'\n');
}

} // namespace tavimo
