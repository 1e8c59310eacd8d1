/*
 * Turns server metadata into the texts, keys, links and parameter maps of the detail pages. The
 * functions keep no state between calls; loosely typed JSON first passes through rawText() or an
 * integer reader, and dates through parseIsoDateTime(), on which the year, date and added texts
 * all build. Input that cannot be read mostly ends in an empty string or no value, which callers
 * can use to leave a field out. Sizes, bit rates and aspect ratios share small rounding and
 * reduction helpers.
 */
#include "app/pages/detail/detail_formatters.h"

#include "app/pages/detail/media_source_choice.h"
#include "app/pages/network_playback/playback_chrome_texts.h"
#include "app/pages/network_playback/preferred_media_source.h"
#include "core/json_integer.h"
#include "server_api/services/ticks.h"

#include <QRegularExpression>
#include <QUrl>
#include <QTimeZone>

#include <array>
#include <cmath>

namespace tavimo::detail_format {

namespace {

// Accepts a string, number or boolean; null, arrays and objects give an empty text. Whole numbers
// below 1e15 print without a fraction or exponent, so 5.0 becomes "5", and the bound keeps the
// cast to qint64 in range.
QString rawText(const QJsonValue &v)
{
    if (v.isString())
        return v.toString();
    if (v.isDouble()) {
        const double d = v.toDouble();
        return d == std::trunc(d) && std::abs(d) < 1e15 ? QString::number(qint64(d)) : QString::number(d);
    }
    if (v.isBool())
        return v.toBool() ? u"true"_qs : u"false"_qs;
    return {};
}

QString trimmedText(const QJsonObject &o, QStringView key)
{
    return rawText(o.value(key)).trimmed();
}

// Half-up rounding to one decimal of a positive ratio, as text.
QString oneDecimal(double value)
{
    // 1.25 becomes 12.5, then 13 after adding 0.5 and flooring, and prints as "1.3".
    return QString::number(std::floor(value * 10.0 + 0.5) / 10.0, 'f', 1);
}

} // namespace

// A time with no zone is taken as local, while Z and numeric offsets give a UTC result. A date
// alone means local midnight.
std::optional<QDateTime> parseIsoDateTime(const QString &input)
{
    // Groups 1 to 3 hold the date, 4 to 6 the time, 7 the fraction and 8 the zone. The time is
    // optional as a whole, and a zone is accepted only after a time.
    static const QRegularExpression re(
        uR"(^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d+))?)?\s*(Z|[+-]\d{2}:?\d{2})?)?$)"_qs);
    const QRegularExpressionMatch m = re.match(input.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    // The pattern checks digits only, so a date such as February 30 is rejected here.
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!date.isValid())
        return std::nullopt;
    int ms = 0;
    // Pads, then cuts to milliseconds: "5" becomes "500", and "1234567" becomes "123" without
    // rounding.
    if (const QString frac = m.captured(7); !frac.isEmpty())
        ms = QString(frac + u"00"_qs).left(3).toInt();
    const QTime time(m.captured(4).isEmpty() ? 0 : m.captured(4).toInt(),
                     m.captured(5).isEmpty() ? 0 : m.captured(5).toInt(),
                     m.captured(6).isEmpty() ? 0 : m.captured(6).toInt(), ms);
    // Rejects hour 24 and second 60, which the pattern lets through.
    if (!time.isValid())
        return std::nullopt;
    const QString zone = m.captured(8);
    if (zone.isEmpty())
        return QDateTime(date, time); // local time, as the text says nothing else
    if (zone == u"Z")
        return QDateTime(date, time, Qt::UTC);
    QString digits = zone.mid(1);
    digits.remove(u':');
    // "+05:30" and "+0530" both leave the digits 0530, so 5 * 3600 + 30 * 60 = 19800 seconds; a
    // leading minus negates the sum.
    const int offset = (digits.left(2).toInt() * 3600 + digits.mid(2, 2).toInt() * 60) * (zone.startsWith(u'-') ? -1 : 1);
    return QDateTime(date, time, Qt::OffsetFromUTC, offset).toUTC();
}

// Units are powers of 1024, and the unit is chosen before rounding: 1572864 bytes are 1.5 MB and
// show as "2 MB", while 1048575 bytes stay in the smaller unit as "1024 KB".
QString fmtSize(const QJsonValue &value)
{
    const std::optional<qint64> n = jsonInteger(value);
    if (!n || *n <= 0)
        return {};
    const double v = double(*n);
    if (*n >= 1073741824)
        return oneDecimal(v / 1073741824.0) + u" GB";
    if (*n >= 1048576)
        return QString::number(qint64(std::floor(v / 1048576.0 + 0.5))) + u" MB";
    if (*n >= 1024)
        return QString::number(qint64(std::floor(v / 1024.0 + 0.5))) + u" KB";
    return QString::number(*n) + u" B";
}

// Bit rates use decimal units, unlike the sizes above. A small positive rate still gives a text:
// 40000 bits show as "0.0 Mbps".
QString fmtMbps(std::optional<qint64> bits)
{
    if (!bits || *bits < 1)
        return {};
    return oneDecimal(double(*bits) / 1000000.0) + u" Mbps";
}

// Rounds half up to whole thousands: 128500 gives "129 Kbps".
QString fmtKbps(std::optional<qint64> bits)
{
    if (!bits || *bits < 1)
        return {};
    return QString::number(qint64(std::floor(double(*bits) / 1000.0 + 0.5))) + u" Kbps";
}

std::optional<QString> fmtAdded(const QJsonValue &value)
{
    const QString text = rawText(value).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    const auto parsed = parseIsoDateTime(text);
    if (!parsed)
        return std::nullopt;
    // Converted to the viewer's zone before the parts are read: 00:05 UTC on 7 May 2023 shows as
    // "2023/5/7 08:05" at UTC+8.
    const QDateTime local = parsed->toLocalTime();
    return QString::number(local.date().year()) + u'/' + QString::number(local.date().month()) + u'/'
        + QString::number(local.date().day()) + u' ' + local.time().toString(u"HH:mm"_qs);
}

// Only a JSON true counts as yes; a missing value, the number 1 or the string "true" gives no.
QString yn(const QJsonValue &value)
{
    return value.isBool() && value.toBool() ? u"是"_qs : u"否"_qs;
}

// Euclid's algorithm on absolute values. 1920 and 1080 leave the remainders 840, 240, 120 and 0,
// so the result is 120. Two zeros give 0, so a caller must check before dividing.
qint64 gcd(qint64 a, qint64 b)
{
    a = std::abs(a);
    b = std::abs(b);
    while (b != 0) {
        const qint64 t = a % b;
        a = b;
        b = t;
    }
    return a;
}

// Tries well-known names first, then the reduced pixel size, then two decimals. 1280 by 1024 is
// near no name and reduces by 256 to "5:4"; 1000 by 599 does not reduce and becomes "1.67".
QString formatAspectRatioValue(double x, std::optional<qint64> width, std::optional<qint64> height)
{
    struct Named
    {
        QStringView name;
        double value;
    };
    static const std::array<Named, 8> named{{{u"1:1", 1.0},
                                             {u"4:3", 4.0 / 3.0},
                                             {u"3:2", 1.5},
                                             {u"16:9", 16.0 / 9.0},
                                             {u"21:9", 7.0 / 3.0},
                                             {u"2:1", 2.0},
                                             {u"1.85:1", 1.85},
                                             {u"2.39:1", 2.39}}};
    // The first hit wins, so the table order matters where tolerances overlap: 2.361 lies within
    // 0.03 of both 21:9 and 2.39:1 and is named "21:9".
    for (const Named &n : named)
        if (std::abs(x - n.value) <= 0.03)
            return n.name.toString();
    if (width && height && *width > 0 && *height > 0 && *width < 100000 && *height < 100000) {
        const qint64 g = gcd(*width, *height);
        if (g > 0) {
            const qint64 a = *width / g, b = *height / g;
            // Larger terms would not read as a ratio, so those sizes fall through to the decimal
            // form.
            if (a >= 1 && a <= 100 && b >= 1 && b <= 100)
                return QString::number(a) + u':' + QString::number(b);
        }
    }
    return QString::number(x, 'f', 2);
}

// A textual AspectRatio takes precedence over the pixel size, even when it is blank, which gives
// no value. Text with a colon passes unchanged, and "1.78" becomes "16:9".
std::optional<QString> formatVideoAspectRatio(const QJsonObject &stream)
{
    const QJsonValue ratio = stream.value(u"AspectRatio");
    if (ratio.isString()) {
        const QString text = ratio.toString().trimmed();
        if (text.isEmpty())
            return std::nullopt;
        if (text.contains(u':'))
            return text;
        bool ok = false;
        const double x = text.toDouble(&ok);
        if (ok && std::isfinite(x) && x > 0)
            return formatAspectRatioValue(x);
        return text;
    }
    // Without a textual ratio both dimensions must be positive, which also keeps the division
    // below from dividing by zero.
    const auto w = mediaValueAsInt(stream.value(u"Width"));
    const auto h = mediaValueAsInt(stream.value(u"Height"));
    if (!w || !h || *w <= 0 || *h <= 0)
        return std::nullopt;
    return formatAspectRatioValue(double(*w) / double(*h), w, h);
}

// Parts of a second are dropped. 3725 seconds give h = 1, m = 62 - 60 = 2 and s = 3725 - 3720 = 5.
QString fmt(std::chrono::microseconds duration)
{
    const qint64 totalSeconds = duration.count() / 1000000;
    const qint64 h = totalSeconds / 3600;
    const qint64 m = totalSeconds / 60 - 60 * h;
    const qint64 s = totalSeconds - 60 * (totalSeconds / 60);
    if (h < 1)
        return QString::number(m) + u"m " + QString::number(s) + u's';
    return QString::number(h) + u"h " + QString::number(m) + u"m " + QString::number(s) + u's';
}

QString mediaYearText(const MediaItem &item)
{
    const QString text = item.premiereDate.value_or(QString()).trimmed();
    if (text.isEmpty())
        return {};
    if (const auto parsed = parseIsoDateTime(text))
        return QString::number(parsed->date().year());
    // The fallback does not check for digits; fewer than four characters give an empty text.
    return text.size() >= 4 ? text.left(4) : QString();
}

QString episodeDateText(const MediaItem &item)
{
    const QString text = item.premiereDate.value_or(QString()).trimmed();
    if (text.isEmpty())
        return {};
    const auto parsed = parseIsoDateTime(text);
    if (!parsed)
        return text.left(10);
    const QDate d = parsed->date();
    return QString::number(d.year()) + u'/' + QString::number(d.month()) + u'/' + QString::number(d.day());
}

QString episodeLine(const MediaItem &item)
{
    QString line = u"S"_qs + QString::number(item.parentIndexNumber.value_or(1)) + u":E"
        + QString::number(item.indexNumber.value_or(1));
    const QString name = item.name.trimmed();
    if (!name.isEmpty())
        line += u" - " + name;
    return line;
}

// position counts from zero, so an episode without its own number at position 2 is labelled 3.
QString seasonEpisodeLabel(const MediaItem &episode, int position)
{
    const QString number = QString::number(episode.indexNumber.value_or(position + 1));
    const QString name = episode.name.trimmed();
    return name.isEmpty() ? QString(number + u". 第" + number + u"集") : QString(number + u". " + name);
}

// A played item gets the replay label even when a position is stored; resuming needs at least one
// tick and an unplayed item.
QString playLabel(qint64 positionTicks, bool played)
{
    if (positionTicks >= 1 && !played)
        return u"继续播放（"_qs + fmtClock(ticksToDuration(positionTicks)) + u"）";
    return played ? u"重播"_qs : u"播放"_qs;
}

// Only an absent URL gives "default"; a present but empty one stays empty. "a-b:80" becomes
// "a_b_80", one underscore for each replaced character.
QString sanitizedBaseUrl(const std::optional<QString> &baseUrl)
{
    if (!baseUrl)
        return u"default"_qs;
    QString out = *baseUrl;
    for (QChar &c : out)
        if (!((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')))
            c = u'_';
    return out;
}

// The key joins prefix, cleaned URL, "_" and item id, so a change to sanitizedBaseUrl() changes
// the keys built here too.
QString localFavoriteKey(QStringView prefix, const std::optional<QString> &baseUrl, const QString &itemId)
{
    return prefix.toString() + sanitizedBaseUrl(baseUrl) + u'_' + itemId;
}

// The names must be lower-case, since only the key is lowered. The order of the item's ids decides
// between several matches, not the order of the names, and a blank value does not stop the search.
QString providerId(const MediaItem &item, const QStringList &names)
{
    for (auto it = item.providerIds.cbegin(); it != item.providerIds.cend(); ++it) {
        const QString key = it.key().toLower();
        const QString value = it.value().trimmed();
        if (value.isEmpty())
            continue;
        for (const QString &name : names)
            if (key.contains(name))
                return value;
    }
    return {};
}

QList<ExternalLink> externalLinks(const MediaItem &item)
{
    const bool series = item.type.toLower() == u"series";
    // Ids come from the server: each is one path segment of the link, never more.
    const auto segment = [](const QString &id) { return QString::fromLatin1(QUrl::toPercentEncoding(id)); };
    // An absent id stays empty after encoding, so the isEmpty() tests below still tell whether
    // there is one.
    const QString tmdb = segment(providerId(item, {u"tmdb"_qs}));
    const QString imdb = segment(providerId(item, {u"imdb"_qs}));
    const QString trakt = segment(providerId(item, {u"trakt"_qs}));
    QList<ExternalLink> links;
    if (!imdb.isEmpty())
        links.append({u"IMDb"_qs, u"https://www.imdb.com/title/"_qs + imdb});
    if (!tmdb.isEmpty())
        links.append({u"TheMovieDb"_qs, u"https://www.themoviedb.org/"_qs + (series ? u"tv/" : u"movie/") + tmdb});
    // Trakt gets at most one link: a direct one from its own id, else a search by the IMDb id,
    // else by the TMDB id.
    if (!trakt.isEmpty())
        links.append({u"Trakt"_qs, u"https://trakt.tv/"_qs + (series ? u"shows/" : u"movies/") + trakt});
    else if (!imdb.isEmpty())
        links.append({u"Trakt"_qs, u"https://trakt.tv/search/imdb/"_qs + imdb});
    else if (!tmdb.isEmpty())
        links.append({u"Trakt"_qs, u"https://trakt.tv/search/tmdb/"_qs + tmdb});
    return links;
}

// Carries the same item twice in nested maps, named by "title" in one and by "name" in the other.
QVariantMap detailPluginParams(const MediaItem &item)
{
    std::optional<int> year;
    const QString date = item.premiereDate.value_or(QString()).trimmed();
    QString yearText;
    if (const auto parsed = parseIsoDateTime(date))
        yearText = QString::number(parsed->date().year());
    else if (date.size() >= 4)
        yearText = date.left(4);
    bool ok = false;
    // Empty or non-numeric text sets ok to false, and the year key is then left out of both maps
    // instead of being sent as 0.
    const int y = yearText.toInt(&ok);
    if (ok)
        year = y;
    QVariantMap media{{u"id"_qs, item.id}, {u"type"_qs, item.type}, {u"title"_qs, item.name}};
    QVariantMap entry{{u"id"_qs, item.id}, {u"name"_qs, item.name}, {u"type"_qs, item.type}};
    if (year) {
        media.insert(u"year"_qs, *year);
        entry.insert(u"year"_qs, *year);
    }
    return {{u"page"_qs, u"detail"_qs},
            {u"itemId"_qs, item.id},
            {u"title"_qs, item.name},
            {u"media"_qs, media},
            {u"item"_qs, entry}};
}

// Each card is plain text with one block per stream. Only the subtitle card has a text for no
// streams; the other two stay empty.
MediaInfoCards mediaInfoCards(const QJsonObject &source)
{
    using namespace media_source_choice;
    MediaInfoCards cards;
    QStringList videoBlocks;
    // Blank parts are skipped and a stream without any line adds no block, so the blank line
    // between blocks never doubles up.
    for (const QJsonObject &s : streamsOfType(source, u"Video"_qs)) {
        QStringList lines;
        for (const QString &part : {trimmedText(s, u"DisplayTitle"), trimmedText(s, u"Codec")})
            if (!part.isEmpty())
                lines << part;
        if (const auto ratio = formatVideoAspectRatio(s))
            lines << u"视频比例：" + *ratio;
        if (!lines.isEmpty())
            videoBlocks << lines.join(u'\n');
    }
    cards.video = videoBlocks.join(u"\n\n");
    QStringList audioBlocks;
    // Unlike video, each audio stream adds exactly two lines, even when a value is missing, and
    // blocks follow each other without a blank line.
    for (const QJsonObject &s : streamsOfType(source, u"Audio"_qs))
        audioBlocks << rawText(s.value(u"DisplayTitle")) + u'\n' + rawText(s.value(u"Codec"));
    cards.audio = audioBlocks.join(u'\n');
    QStringList subtitleBlocks;
    const QList<QJsonObject> subs = streamsOfType(source, u"Subtitle"_qs);
    // Shows at most the first three subtitle streams. The explicit qsizetype is needed because
    // std::min takes two arguments of one type.
    for (qsizetype i = 0; i < std::min<qsizetype>(3, subs.size()); ++i) {
        QString title = rawText(subs[i].value(u"DisplayTitle"));
        // The language stands in for a missing title.
        if (title.isEmpty())
            title = rawText(subs[i].value(u"Language"));
        subtitleBlocks << title + u'\n' + rawText(subs[i].value(u"Codec"));
    }
    cards.subtitles = subtitleBlocks.isEmpty() ? u"无"_qs : subtitleBlocks.join(u"\n\n");
    return cards;
}

} // namespace tavimo::detail_format
