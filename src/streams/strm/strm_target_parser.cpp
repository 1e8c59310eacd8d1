/*
 * Walks STRM text line by line and returns its targets in file order. Option lines gather headers
 * in a pending set, which the next target line takes over and empties; that line's own pipe
 * options are set after them. Only header names and values that pass the safety checks reach the
 * StrmTarget. Nothing is kept between calls, and a line that makes no sense is skipped instead of
 * ending the parse.
 */
#include "streams/strm/strm_target_parser.h"

#include "core/credential_headers.h"

#include <QStringDecoder>
#include <QStringTokenizer>

namespace tavimo {

namespace {

constexpr QChar byteOrderMark(0xFEFF);

// trimmed() does not count the byte order mark as a blank, so the mark is taken off by hand. Left
// in place, it would hide a leading "#" or quote from the checks in parse(). One mark is removed,
// then the blanks behind it.
QString withoutLeadingMark(QStringView text)
{
    return (text.startsWith(byteOrderMark) ? text.mid(1) : text).trimmed().toString();
}

bool startsWithAny(QStringView line, std::initializer_list<QStringView> prefixes)
{
    for (QStringView prefix : prefixes)
        if (line.startsWith(prefix))
            return true;
    return false;
}

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// Query-component decoding ("+" is a blank, escapes are UTF-8); none for a malformed escape.
std::optional<QString> decodeQueryComponent(QStringView text)
{
    // Escaped bytes are collected first and decoded together, since one character may span several
    // escapes: "%E4%B8%AD+a" gives the bytes E4 B8 AD 20 61 and then "中 a".
    QByteArray bytes;
    QString plain; // kept whole so surrogate pairs encode together
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != u'%') {
            plain += c == u'+' ? QChar(u' ') : c;
            continue;
        }
        // An escape needs two characters after the "%": "%4" at the end of the text is malformed,
        // "%41" is complete.
        if (i + 2 >= text.size())
            return std::nullopt;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // The plain text read so far goes out before the escaped byte, which keeps the bytes in
        // their original order.
        bytes += plain.toUtf8();
        plain.clear();
        bytes += static_cast<char>(high * 16 + low);
        i += 2;
    }
    bytes += plain.toUtf8();
    // Stateless makes an incomplete sequence at the end an error instead of holding it for a next
    // call. The conversion runs when the result is assigned to the string, so hasError() has to be
    // asked afterwards.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString out = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return out;
}

// Splits at the first `separator` that stands after at least one character.
std::optional<std::pair<QString, QString>> splitAfterFirst(QStringView text, QChar separator)
{
    // "a=b=c" splits into "a" and "b=c". "=x" has nothing before the separator and gives none, as
    // does text without one.
    const qsizetype at = text.indexOf(separator);
    if (at <= 0)
        return std::nullopt;
    return std::pair{text.left(at).trimmed().toString(), text.mid(at + 1).trimmed().toString()};
}

} // namespace

QList<StrmTarget> StrmTargetParser::parse(QStringView text, int limit)
{
    QList<StrmTarget> targets;
    if (limit <= 0)
        return targets;
    if (text.startsWith(byteOrderMark))
        text = text.mid(1);

    StreamHeaders pending;
    // A lone "\r" does not end a line; the "\r" of "\r\n" goes with the trimming.
    // Lines are taken lazily: reading stops at the limit.
    for (QStringView raw : QStringTokenizer(text, u'\n')) {
        QString line = raw.trimmed().toString();
        if (line.isEmpty())
            continue;
        line = withoutLeadingMark(line);
        // Option lines begin with "#" too, so they must be handled before the comment test below.
        // Only these two spellings count; a mixed-case one is skipped as a comment.
        if (line.startsWith(u"#EXTVLCOPT:") || line.startsWith(u"#extvlcopt:")) {
            parseExtVlcOpt(line, pending);
            continue;
        }
        // "//" marks a comment, so an address without a scheme, such as "//host/a.mp4", is not
        // taken as a target.
        if (startsWithAny(line, {u"#", u";", u"//", u"/*", u"*"}))
            continue;
        // No link holds a NUL: such a line is binary data (a video misnamed .strm), not a target.
        if (line.contains(QChar(0)))
            continue;
        // The length test keeps a lone quote from serving as both the opening and the closing one.
        // Quotes go before the pipe split, so options inside them are still found.
        if (line.size() >= 2
            && ((line.startsWith(u'"') && line.endsWith(u'"')) || (line.startsWith(u'\'') && line.endsWith(u'\'')))) {
            line = withoutLeadingMark(QStringView(line).mid(1, line.size() - 2).trimmed());
        }

        const auto [urlText, options] = splitUrlAndPipeOptions(line);
        const QString url = urlText.trimmed();
        // A line such as "|Referer=x" has no address. It is dropped before the pending headers are
        // taken, so they wait for the next real target.
        if (url.isEmpty())
            continue;
        // Option lines apply to one target only: the set is copied and then emptied, so later
        // lines start without these headers.
        StreamHeaders headers = pending;
        pending = StreamHeaders();
        for (const auto &[name, value] : parsePipeHeaderOptions(options))
            headers.set(name, value);
        // A decoded name or value with CR, LF or other controls would split the request.
        StreamHeaders safe;
        for (const auto &[name, value] : headers)
            if (isSafeHeaderName(QStringView(name)) && isSafeHeaderValue(QStringView(value)))
                safe.set(name, value);
        headers = safe;
        targets.append(StrmTarget(url, headers));
        if (targets.size() >= limit)
            return targets;
    }
    return targets;
}

// "#EXTVLCOPT:http-user-agent=Foo/1.0" sets User-Agent to "Foo/1.0" in the pending headers. The
// first "=" ends the option name, so a cookie value "a=b" stays whole. Other option names and
// empty values are ignored.
void StrmTargetParser::parseExtVlcOpt(QStringView line, StreamHeaders &pending)
{
    const qsizetype colon = line.indexOf(u':');
    const QStringView option = line.mid(colon + 1).trimmed();
    if (option.isEmpty())
        return;
    const auto pair = splitAfterFirst(option, u'=');
    if (!pair || pair->second.isEmpty())
        return;
    const QString name = pair->first.toLower();
    const QString &value = pair->second;

    if (name == u"http-user-agent") {
        pending.set(QStringLiteral("User-Agent"), value);
    } else if (name == u"http-referrer" || name == u"http-referer") {
        pending.set(QStringLiteral("Referer"), value);
    } else if (name == u"http-origin") {
        pending.set(QStringLiteral("Origin"), value);
    } else if (name == u"http-cookie") {
        pending.set(QStringLiteral("Cookie"), value);
    } else if (name == u"http-header") {
        // "X-A: b" is the expected form; the "=" form is tried only when no colon follows a name.
        auto header = splitAfterFirst(value, u':');
        if (!header)
            header = splitAfterFirst(value, u'=');
        if (header && !header->first.isEmpty() && !header->second.isEmpty())
            pending.set(canonicalHeaderName(header->first), header->second);
    }
}

std::pair<QString, std::optional<QString>> StrmTargetParser::splitUrlAndPipeOptions(QStringView line)
{
    const qsizetype bar = line.indexOf(u'|');
    if (bar < 0)
        return {line.toString(), std::nullopt};
    const QStringView rest = line.mid(bar + 1);
    return {line.left(bar).toString(), rest.isEmpty() ? std::nullopt : std::optional(rest.toString())};
}

StreamHeaders StrmTargetParser::parsePipeHeaderOptions(const std::optional<QString> &options)
{
    StreamHeaders headers;
    if (!options || options->trimmed().isEmpty())
        return headers;
    // The text is split at "&" before decoding, so an escaped "%26" remains part of its value.
    for (QStringView part : QStringView(*options).split(u'&')) {
        part = part.trimmed();
        if (part.isEmpty())
            continue;
        const auto pair = splitAfterFirst(part, u'=');
        if (!pair || pair->first.isEmpty() || pair->second.isEmpty())
            continue;
        const auto name = decodeQueryComponent(pair->first);
        const auto value = decodeQueryComponent(pair->second);
        // A malformed escape is taken literally: "X-A=100%" keeps the value "100%". One bad half
        // makes both name and value stay undecoded.
        if (!name || !value) {
            headers.set(canonicalHeaderName(pair->first), pair->second);
            continue;
        }
        const QString decodedName = name->trimmed();
        const QString decodedValue = value->trimmed();
        // Decoding can leave nothing but blanks, as for the value "+", hence the second test for
        // emptiness.
        if (!decodedName.isEmpty() && !decodedValue.isEmpty())
            headers.set(canonicalHeaderName(decodedName), decodedValue);
    }
    return headers;
}

// Gives well-known names one spelling, so that "referrer" and "REFERER" end up under the same
// header. Other names keep their own case.
QString StrmTargetParser::canonicalHeaderName(QStringView name)
{
    const QString trimmed = name.trimmed().toString();
    const QString lower = trimmed.toLower();
    if (lower == u"user-agent")
        return QStringLiteral("User-Agent");
    if (lower == u"referer" || lower == u"referrer")
        return QStringLiteral("Referer");
    if (lower == u"origin")
        return QStringLiteral("Origin");
    if (lower == u"cookie")
        return QStringLiteral("Cookie");
    if (lower == u"authorization")
        return QStringLiteral("Authorization");
    if (lower == u"accept")
        return QStringLiteral("Accept");
    if (lower == u"range")
        return QStringLiteral("Range");
    return trimmed;
}

} // namespace tavimo
