/*
 * Turns danmaku from Bilibili XML or from the API's JSON comments into items sorted by time. Both
 * parsers take the time and mode from a comma-separated attribute, unescape and trim the text, and
 * leave rounding and cutting to makeItem. Entries with an unusable time or empty text are skipped
 * rather than failing the load. The sorting is what lets lowerBoundByTime search a list by halves.
 */
#include "player/danmaku/danmaku_parser.h"

#include "core/errors.h"

#include <QJsonValue>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace tavimo {
namespace {

using std::chrono::milliseconds;

const QRegularExpression &elementPattern()
{
    // Built on the first call and shared by later ones, so the pattern is compiled once.
    static const QRegularExpression pattern = [] {
        // The content runs to the first closing tag, "<" included (as in "I <3 you"); the text
        // cap keeps an element that is never closed from filling the screen.
        QRegularExpression re(QStringLiteral("<d\\s+p=\"([^\"]+)\">([\\s\\S]*?)</d>"),
                              QRegularExpression::CaseInsensitiveOption);
        re.optimize();
        return re;
    }();
    return pattern;
}

// Later than any film: such times are skipped, as their milliseconds would not fit 64 bits.
constexpr double maxSeconds = 1e12;
// A comment is a line on screen; anything longer is cut.
constexpr qsizetype maxTextLength = 512;

// Negative times pass, because a shift may still lift them above zero: -2 with a shift of 5 shows
// at 3 seconds. Each caller makes its own check.
std::optional<double> parseSeconds(QStringView field)
{
    bool ok = false;
    const double value = field.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value) || std::abs(value) > maxSeconds)
        return std::nullopt;
    return value;
}

QString capText(QString text)
{
    if (text.size() <= maxTextLength)
        return text;
    // Counted in UTF-16 units. If a surrogate pair straddles the limit, the text is cut to 511
    // units.
    qsizetype cut = maxTextLength;
    if (text.at(cut - 1).isHighSurrogate())
        --cut; // never split a character in two
    text.truncate(cut);
    return text;
}

// A missing or unreadable second field counts as mode 1, so a bad mode does not cost the comment.
int parseMode(const QList<QStringView> &fields)
{
    if (fields.size() < 2)
        return 1;
    bool ok = false;
    const int mode = fields.at(1).trimmed().toInt(&ok);
    return ok ? mode : 1;
}

// Seconds to whole milliseconds, halves away from zero; none for a time no clock reaches:
// not finite, or past what the player's microsecond positions hold.
std::optional<milliseconds> toMillis(double seconds)
{
    // 0.0625 seconds is 62.5 ms and becomes 63. The limit below lets lowerBoundByTime widen an
    // item's time to microseconds without overflow.
    const double ms = std::round(seconds * 1000.0);
    constexpr double limit = double(std::chrono::duration_cast<milliseconds>(std::chrono::microseconds::max()).count());
    if (!std::isfinite(ms) || std::fabs(ms) >= limit)
        return std::nullopt;
    return milliseconds(static_cast<qint64>(ms));
}

void sortByTime(QList<DanmakuItem> &items)
{
    // Stable, so comments with the same time keep their order in the source.
    std::stable_sort(items.begin(), items.end(),
                     [](const DanmakuItem &a, const DanmakuItem &b) { return a.time < b.time; });
}

QString charFromCode(quint64 code)
{
    // Numbers past the last code point and lone surrogates have no character of their own.
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return QString(QChar::ReplacementCharacter);
    const char32_t c = static_cast<char32_t>(code);
    // Code points above 0xFFFF become a surrogate pair, so the result may be two units long.
    return QString::fromUcs4(&c, 1);
}

// Returns -1 for anything but an ASCII digit of the base, which ends the number in
// replaceNumericReferences.
int digitValue(QChar c, bool hex)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (!hex)
        return -1;
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// One pass over "&#" + prefix + digits + ";" references; a number that overflows 64 bits stays.
QString replaceNumericReferences(const QString &text, QStringView prefix, bool hex)
{
    // The decimal opener "&#" also finds "&#x41;", but no decimal digit follows, so that reference
    // is copied unchanged and left for the hexadecimal pass.
    const QString opener = QStringLiteral("&#") + prefix;
    if (!text.contains(opener))
        return text;
    const quint64 base = hex ? 16 : 10;
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype at = text.indexOf(opener, i);
        if (at < 0)
            break;
        qsizetype j = at + opener.size();
        quint64 value = 0;
        bool overflow = false;
        const qsizetype digitsStart = j;
        for (; j < text.size(); ++j) {
            const int d = digitValue(text.at(j), hex);
            if (d < 0)
                break;
            // Tested before multiplying, as unsigned arithmetic would wrap silently. The loop goes
            // on after an overflow so that j still reaches the end of the digits.
            if (value > (std::numeric_limits<quint64>::max() - d) / base)
                overflow = true;
            else
                value = value * base + d;
        }
        // Needs at least one digit and the closing semicolon. In "&#65;" the digits run from 2 to
        // 4, value is 65, and the scan resumes at 5 after writing "A".
        const bool complete = j > digitsStart && j < text.size() && text.at(j) == u';';
        // The decimal form is read as a signed 64-bit number.
        if (!hex && value > quint64(std::numeric_limits<qint64>::max()))
            overflow = true;
        if (complete && !overflow) {
            out += QStringView(text).mid(i, at - i);
            out += charFromCode(value);
            i = j + 1;
        } else {
            // An incomplete reference is copied up to the character that stopped it, which is then
            // scanned again: "&#&#65;" gives "&#A". As next always lies past the opener, the loop
            // moves on.
            const qsizetype next = complete ? j + 1 : j;
            out += QStringView(text).mid(i, next - i);
            i = next;
        }
    }
    out += QStringView(text).mid(i);
    return out;
}

std::optional<DanmakuItem> makeItem(double seconds, int mode, const QString &text)
{
    const std::optional<milliseconds> time = toMillis(seconds);
    if (!time)
        return std::nullopt;
    // The cap applies to the unescaped text, so a long reference counts only as the character it
    // stands for.
    return DanmakuItem{*time, capText(text), danmakuTypeFromMode(mode)};
}

// Absent and null both give nullopt, and the caller skips that comment. Any other type throws and
// ends the whole parse.
std::optional<QString> stringField(const QJsonObject &object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw FormatError(QStringLiteral("Danmaku comment field \"%1\" is not a string.").arg(key));
    return value.toString();
}

} // namespace

QList<DanmakuItem> DanmakuParser::parseBilibiliXml(const QString &document)
{
    QList<DanmakuItem> items;
    // Nothing can match past the last closing tag; cutting there keeps unclosed openings from
    // making every later start position scan to the end of a large file.
    const qsizetype lastClose = document.lastIndexOf(QLatin1StringView("</d>"), -1, Qt::CaseInsensitive);
    if (lastClose < 0)
        return items;
    // Keeps the four characters of the closing tag itself.
    const QString scanned = document.left(lastClose + 4);
    auto it = elementPattern().globalMatch(scanned);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString attribute = m.captured(1);
        // The fields are views into attribute, which therefore has to be a named variable that
        // outlives them. split() returns at least one element, so first() below is valid.
        const QList<QStringView> fields = QStringView(attribute).split(u',');
        const std::optional<double> seconds = parseSeconds(fields.first());
        if (!seconds || *seconds < 0)
            continue;
        const int mode = parseMode(fields);
        // Unescaped before trimming, so blanks written as references at the ends go too, and a
        // text made only of them counts as empty.
        const QString text = unescapeXmlText(m.captured(2)).trimmed();
        if (text.isEmpty())
            continue;
        if (std::optional<DanmakuItem> item = makeItem(*seconds, mode, text))
            items.append(std::move(*item));
    }
    sortByTime(items);
    return items;
}

QList<DanmakuItem> DanmakuParser::parseDandanplayComments(const QList<QJsonObject> &comments, double shiftSeconds)
{
    QList<DanmakuItem> items;
    items.reserve(comments.size());
    for (const QJsonObject &comment : comments) {
        const std::optional<QString> p = stringField(comment, QLatin1StringView("p"));
        const std::optional<QString> m = stringField(comment, QLatin1StringView("m"));
        if (!p || !m)
            continue;
        const QList<QStringView> fields = QStringView(*p).split(u',');
        const std::optional<double> seconds = parseSeconds(fields.first());
        if (!seconds)
            continue;
        const int mode = parseMode(fields);
        const double shifted = *seconds + shiftSeconds;
        // The limits are checked again after the shift: 3.5 with a shift of -5 gives -1.5 and is
        // dropped. The negated comparison also rejects NaN.
        if (!(shifted >= 0) || shifted > maxSeconds)
            continue;
        const QString text = unescapeXmlText(*m).trimmed();
        if (text.isEmpty())
            continue;
        if (std::optional<DanmakuItem> item = makeItem(shifted, mode, text))
            items.append(std::move(*item));
    }
    sortByTime(items);
    return items;
}

QString DanmakuParser::decodeBytes(const QByteArray &bytes)
{
    // The whole input comes in one call, so a sequence cut off at its end is an error, not held
    // back for more bytes. Invalid bytes become replacement characters instead of failing the
    // decode.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    return decoder.decode(bytes);
}

// Index of the first item at or after position, or the list's size when there is none; items must
// be sorted by time. For 1000, 2000 and 2000 ms and a position of 2 seconds it returns 1, the
// first of the equal ones.
qsizetype DanmakuParser::lowerBoundByTime(const QList<DanmakuItem> &items, std::chrono::microseconds position)
{
    qsizetype lo = 0;
    qsizetype hi = items.size();
    while (lo < hi) {
        const qsizetype mid = lo + (hi - lo) / 2;
        if (std::chrono::microseconds(items.at(mid).time) < position)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

QString DanmakuParser::unescapeXmlText(const QString &text)
{
    if (!text.contains(u'&'))
        return text;
    QString out = text;
    out.replace(QLatin1StringView("&amp;"), QLatin1StringView("&"));
    out.replace(QLatin1StringView("&lt;"), QLatin1StringView("<"));
    out.replace(QLatin1StringView("&gt;"), QLatin1StringView(">"));
    out.replace(QLatin1StringView("&quot;"), QLatin1StringView("\""));
    out.replace(QLatin1StringView("&apos;"), QLatin1StringView("'"));
    out.replace(QLatin1StringView("&#39;"), QLatin1StringView("'"));
    out.replace(QLatin1StringView("&#34;"), QLatin1StringView("\""));
    // Runs after the named entities, so a reference whose ampersand was itself written as an
    // entity is resolved as well.
    out = replaceNumericReferences(out, u"", false);
    out = replaceNumericReferences(out, u"x", true);
    return out;
}

} // namespace tavimo
