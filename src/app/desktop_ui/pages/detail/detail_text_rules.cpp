/*
 * Formats an item's fields and its JSON stream data into the text of the detail page: hero title
 * and subtitle, dates, runtime and the media info cards. The small formatters take optional values
 * and answer "--" for missing or unusable ones, so mediaInfoHeader and mediaInfoCards can chain
 * them without checking first. Reading JSON values, picking streams and labelling them is left to
 * detail_media. No state is kept apart from compiled patterns, and worded results take the
 * language as an argument.
 */
#include "app/desktop_ui/pages/detail/detail_text_rules.h"

#include "app/desktop_ui/pages/detail/detail_media_sources.h"

#include <QDateTime>
#include <QRegularExpression>

#include <cmath>

namespace tavimo::detail_text {

namespace {

// For fixed, null-terminated literals. Text with numbers or names built into it goes straight to
// DesktopUiLanguageX::pick instead.
QString pick(DesktopUiLanguage language, const char16_t *en, const char16_t *zh)
{
    return DesktopUiLanguageX::pick(language, QString::fromUtf16(en), QString::fromUtf16(zh));
}

// The wall-clock fields as written, whatever zone the text names.
std::optional<QDateTime> parseIso(const QString &text)
{
    // Accepts a date alone or with hours and minutes, then optional seconds, fraction and zone.
    // The fraction and the zone are matched but not used, so "2024-03-05T23:30:00+08:00" stays
    // 23:30.
    static const QRegularExpression iso(
        u"^(\\d{4})-(\\d{2})-(\\d{2})(?:[T ](\\d{2}):(\\d{2})(?::(\\d{2})(?:[.,]\\d+)?)?)?(Z|[+-]\\d{2}(?::?\\d{2})?)?$"_qs);
    const QRegularExpressionMatch m = iso.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // Groups that did not take part are empty and convert to 0, so a date alone means midnight.
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    // The pattern checks only digits; this turns away values such as 2024-02-30, which the page
    // then shows as written.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    // UTC has no daylight saving gaps, so the fields come back out exactly as they went in.
    return QDateTime(date, time, Qt::UTC);
}

QString fallback(const QJsonValue &value)
{
    const QString text = detail_media::textOf(value).trimmed();
    return text.isEmpty() ? u"--"_qs : text;
}

std::optional<double> asDouble(const QJsonValue &value)
{
    // Numbers are taken both as JSON numbers and as text such as "23.976". Other kinds, and text
    // that does not parse completely, give nullopt.
    if (value.isDouble())
        return value.toDouble();
    if (value.isString()) {
        bool ok = false;
        const double d = value.toString().trimmed().toDouble(&ok);
        return ok ? std::optional<double>(d) : std::nullopt;
    }
    return std::nullopt;
}

QString yesNo(const std::optional<QJsonObject> &stream, const char16_t *key, DesktopUiLanguage language)
{
    if (!stream)
        return u"--"_qs;
    const QJsonValue v = stream->value(QString::fromUtf16(key));
    // Only a JSON true counts as yes. A missing key or a text value reads as no, while a missing
    // stream has already given "--".
    return v.isBool() && v.toBool() ? pick(language, u"Yes", u"是") : pick(language, u"No", u"否");
}

// A moment as the page shows it: "--" when blank, as written when it does not parse.
template <typename Show>
QString formatMoment(const std::optional<QString> &text, Show show)
{
    const QString trimmed = text.value_or(QString()).trimmed();
    if (trimmed.isEmpty())
        return u"--"_qs;
    const std::optional<QDateTime> parsed = parseIso(trimmed);
    if (!parsed)
        return trimmed;
    return show(*parsed);
}

} // namespace

QString formatDate(const std::optional<QString> &text)
{
    return formatMoment(text, [](const QDateTime &moment) -> QString {
        const QDate d = moment.date();
        // Month and day are not padded: 2024-03-05 becomes "2024/3/5".
        return QStringLiteral("%1/%2/%3").arg(d.year()).arg(d.month()).arg(d.day());
    });
}

QString formatDateTime(const std::optional<QString> &text)
{
    return formatMoment(text, [&text](const QDateTime &moment) -> QString {
        // formatDate parses the same text again, which succeeds because this runs only after a
        // successful parse. "2024-03-05T09:07:30Z" becomes "2024/3/5 09:07".
        return formatDate(text) + u' ' + moment.time().toString(u"HH:mm"_qs);
    });
}

QString formatRuntime(std::optional<qint64> ticks, DesktopUiLanguage language)
{
    // Ten million ticks make one second, and anything shorter counts as unknown.
    if (!ticks || *ticks < 10'000'000)
        return u"--"_qs;
    // m is the total of minutes, not the rest after the hours, which is why 60 * h is taken off
    // below. 54,000,000,000 ticks are 5400 s, so h is 1, m is 90 and the text is "1h 30m". A
    // runtime of 30 s shows as "0 min".
    const qint64 s = *ticks / 10'000'000, h = s / 3600, m = s / 60;
    if (h == 0)
        return QString::number(m) + pick(language, u" min", u"分钟");
    const QString hours = QString::number(h), minutes = QString::number(m - 60 * h);
    return DesktopUiLanguageX::pick(language, hours + u"h "_qs + minutes + u'm', hours + u"小时"_qs + minutes + u"分钟"_qs);
}

QString episodeMark(const MediaItem &item)
{
    if (item.type.trimmed().toLower() != u"episode")
        return {};
    // Both numbers must be above zero, so an episode of season 0 gets no mark. Season 2, episode 5
    // gives "S2:E5".
    const qint64 season = item.parentIndexNumber.value_or(0), episode = item.indexNumber.value_or(0);
    if (season <= 0 || episode <= 0)
        return {};
    return u'S' + QString::number(season) + u":E"_qs + QString::number(episode);
}

QString subtitleLine(const MediaItem &item)
{
    return detail_media::coalesceNonEmpty({item.seriesName, item.seasonName});
}

QString heroTitle(const MediaItem &item, DesktopUiLanguage language)
{
    const QString type = item.type.trimmed().toLower(), name = item.name.trimmed(), series = item.seriesName.trimmed();
    // A season page is headed by its series; heroSubtitle tests the same condition and then names
    // the season, so the two must change together.
    if (type == u"season" && !series.isEmpty())
        return series;
    if (name.isEmpty())
        return pick(language, u"Untitled Episode", u"未命名剧集");
    return name;
}

QString heroSubtitle(const MediaItem &item, DesktopUiLanguage language)
{
    const QString type = item.type.trimmed().toLower(), name = item.name.trimmed(), series = item.seriesName.trimmed();
    if (type == u"season" && !series.isEmpty()) {
        // indexNumber is consulted only when parentIndexNumber is absent, not when it is 0.
        const qint64 number = item.parentIndexNumber.value_or(item.indexNumber.value_or(0));
        QStringList parts;
        if (number > 0)
            parts.append(DesktopUiLanguageX::pick(language, u"Season "_qs + QString::number(number),
                                                  u"第"_qs + QString::number(number) + u"季"_qs));
        const QString first = parts.isEmpty() ? QString() : parts.first();
        // Keeps the line from repeating itself. For season 2 in English, a name "season 2" adds
        // nothing and "Finale" gives "Season 2 · Finale". Without a usable number, a name equal to
        // the series leaves the line empty.
        if (!name.isEmpty() && name != series && name.compare(first, Qt::CaseInsensitive) != 0)
            parts.append(name);
        return parts.join(u" · "_qs).trimmed();
    }
    return detail_media::coalesceNonEmpty({episodeMark(item), subtitleLine(item)}, u" - "_qs);
}

QString overviewText(const MediaItem &item, DesktopUiLanguage language)
{
    const QString text = item.overview.trimmed();
    return text.isEmpty() ? pick(language, u"No overview available.", u"暂无剧情简介。") : text;
}

QString formatBitRate(std::optional<qint64> n)
{
    if (!n || *n <= 0)
        return u"--"_qs;
    // Steps are decimal and chosen before rounding: 1,500,000 gives "1.5 Mbps", 128,000 gives "128
    // Kbps" and 999,600 gives "1000 Kbps".
    if (*n >= 1'000'000)
        return QString::number(double(*n) / 1'000'000.0, 'f', 1) + u" Mbps"_qs;
    if (*n < 1000)
        return QString::number(*n) + u" bps"_qs;
    return QString::number(qint64(std::round(double(*n) / 1000.0))) + u" Kbps"_qs;
}

QString formatSampleRate(std::optional<qint64> n)
{
    // The QString wrapper gives both arms of the conditional one type, even where + yields a
    // string builder.
    return !n || *n < 1 ? u"--"_qs : QString(QString::number(*n) + u" Hz"_qs);
}

QString formatResolution(std::optional<qint64> w, std::optional<qint64> h)
{
    if (!w || !h || *w < 1 || *h < 1)
        return u"--"_qs;
    return QString::number(*w) + u'x' + QString::number(*h);
}

QString formatFrameRate(const QJsonObject &stream)
{
    std::optional<double> rate = asDouble(stream.value(u"RealFrameRate"));
    // The average is read only when the real rate is missing or not a number.
    if (!rate)
        rate = asDouble(stream.value(u"AverageFrameRate"));
    if (!rate || !std::isfinite(*rate) || *rate <= 0)
        return u"--"_qs;
    // Three decimals keep rates such as 23.976 apart from 24.000; from 100 up the rate is rounded
    // to a whole number, so 119.88 shows as "120".
    return QString::number(*rate, 'f', *rate < 100 ? 3 : 0);
}

QString formatFileSize(std::optional<qint64> bytes)
{
    if (!bytes || *bytes <= 0)
        return u"--"_qs;
    // Steps are powers of 1024 and compare the raw byte count: 1536 gives "1.5 KB", and 1,048,575
    // is still in the KB step and shows as "1024.0 KB".
    const double b = double(*bytes);
    if (*bytes < 1024)
        return QString::number(*bytes) + u" B"_qs;
    if (*bytes < 1'048'576)
        return QString::number(b / 1024.0, 'f', 1) + u" KB"_qs;
    if (*bytes < 1'073'741'824)
        return QString::number(b / 1'048'576.0, 'f', 1) + u" MB"_qs;
    return QString::number(b / 1'073'741'824.0, 'f', 1) + u" GB"_qs;
}

QString singleFormatText(const QString &text)
{
    static const QRegularExpression separators(u"[·|/、,]+"_qs);
    static const QRegularExpression space(u"\\s+"_qs);
    // Takes the first word of the first part that is not blank, so "mov,mp4,m4a" gives "MOV" and
    // "hevc main 10" gives "HEVC". Leading separators produce empty parts, which are skipped.
    for (const QString &part : text.split(separators)) {
        const QString trimmed = part.trimmed();
        if (trimmed.isEmpty())
            continue;
        return trimmed.split(space, Qt::SkipEmptyParts).value(0).toUpper();
    }
    return {};
}

QString videoFormatLabel(const std::optional<QJsonObject> &video, const std::optional<QJsonObject> &source)
{
    // An absent object is replaced by an empty one, whose lookups yield undefined values. The
    // candidates below stand in order of preference, and the first with any text wins.
    const QJsonObject v = video.value_or(QJsonObject()), s = source.value_or(QJsonObject());
    for (const QJsonValue &candidate : {s.value(u"Container"), v.value(u"Container"), v.value(u"Codec"), s.value(u"Name")})
        if (const QString text = singleFormatText(detail_media::textOf(candidate)); !text.isEmpty())
            return text;
    return u"--"_qs;
}

QString mediaInfoHeader(const MediaItem &item, const std::optional<QJsonObject> &source, DesktopUiLanguage language)
{
    const QJsonObject s = source.value_or(QJsonObject());
    // The source's container comes first, then the item's, then "MKV". The text is kept whole
    // here, unlike in videoFormatLabel, so "mov,mp4" shows as "MOV,MP4".
    QString format = detail_media::textOf(s.value(u"Container")).trimmed();
    if (format.isEmpty())
        format = item.container.value_or(QString()).trimmed();
    if (format.isEmpty())
        format = u"MKV"_qs;
    std::optional<qint64> size = detail_media::asInt(s.value(u"Size"));
    if (!size)
        size = item.size;
    const QString date = formatDateTime(item.premiereDate);
    // Relies on "--" being the sign formatDateTime gives for a blank date; the two must stay the
    // same. A date that does not parse is still shown, as written.
    const QString added = date == u"--"
        ? pick(language, u"Added time unknown", u"媒体添加时间未知")
        : DesktopUiLanguageX::pick(language, u"Added on "_qs + date, u"媒体于 "_qs + date + u" 添加"_qs);
    return format.toUpper() + u" · "_qs + formatFileSize(size) + u" · "_qs + added;
}

QList<MediaInfoCard> mediaInfoCards(const std::optional<QJsonObject> &source, const std::optional<QJsonObject> &audio,
                                    const QList<QJsonObject> &subtitleStreams, DesktopUiLanguage language)
{
    const auto l = [language](const char16_t *en, const char16_t *zh) { return pick(language, en, zh); };
    // A missing stream yields a null JSON value, so the rows can be filled without testing each
    // stream.
    const auto value = [](const std::optional<QJsonObject> &o, const char16_t *key) {
        return o ? o->value(QString::fromUtf16(key)) : QJsonValue();
    };
    // Only the source's first video stream is described.
    const QList<QJsonObject> videos = detail_media::mediaStreamsByType(source, u"video"_qs);
    const std::optional<QJsonObject> video = videos.isEmpty() ? std::nullopt : std::optional(videos.first());

    MediaInfoCard videoCard{l(u"Video", u"视频"), MediaInfoCard::Icon::video, {}};
    // Each row stays in place when its value is missing, so the card keeps its eight rows.
    // Upper-casing the codec leaves "--" unchanged.
    videoCard.rows = {
        {l(u"Format", u"视频格式"), videoFormatLabel(video, source)},
        {l(u"Codec", u"编码格式"), fallback(value(video, u"Codec")).toUpper()},
        {l(u"Profile", u"编码规格"), fallback(value(video, u"Profile"))},
        {l(u"Level", u"编码级别"), fallback(value(video, u"Level"))},
        {l(u"Resolution", u"源分辨率"),
         formatResolution(detail_media::asInt(value(video, u"Width")), detail_media::asInt(value(video, u"Height")))},
        {l(u"Aspect", u"视频比例"), fallback(value(video, u"AspectRatio"))},
        {l(u"Frame Rate", u"帧速率"), video ? formatFrameRate(*video) : u"--"_qs},
        {l(u"Bitrate", u"比特率"), formatBitRate(detail_media::asInt(value(video, u"BitRate")))},
    };

    MediaInfoCard audioCard{l(u"Audio", u"音频"), MediaInfoCard::Icon::audio, {}};
    // An empty label, like a missing stream, ends up as "--" in the title row.
    const QString audioTitle = audio ? detail_media::audioStreamLabel(*audio) : QString();
    audioCard.rows = {
        {l(u"Title", u"标题名称"), audioTitle.isEmpty() ? u"--"_qs : audioTitle},
        {l(u"Language", u"语言种类"), fallback(value(audio, u"Language"))},
        {l(u"Codec", u"编码格式"), fallback(value(audio, u"Codec")).toUpper()},
        {l(u"Profile", u"编码规格"), fallback(value(audio, u"Profile"))},
        {l(u"Layout", u"音效布局"), fallback(value(audio, u"ChannelLayout"))},
        {l(u"Channels", u"音频声道"), fallback(value(audio, u"Channels"))},
        {l(u"Bitrate", u"比特率"), formatBitRate(detail_media::asInt(value(audio, u"BitRate")))},
        {l(u"Sample Rate", u"采样率"), formatSampleRate(detail_media::asInt(value(audio, u"SampleRate")))},
    };

    // Without a stream the title row says "No subtitle" and the other rows show "--".
    const auto subtitleCard = [&](const QString &title, MediaInfoCard::Icon icon, const std::optional<QJsonObject> &s) {
        MediaInfoCard card{title, icon, {}};
        card.rows = {
            {l(u"Title", u"标题名称"), s ? detail_media::subtitleStreamLabel(*s) : l(u"No subtitle", u"无字幕")},
            {l(u"Language", u"语言种类"), fallback(value(s, u"Language"))},
            {l(u"Codec", u"编码格式"), fallback(value(s, u"Codec")).toUpper()},
            {l(u"Default", u"默认"), yesNo(s, u"IsDefault", language)},
            {l(u"Forced", u"强制"), yesNo(s, u"IsForced", language)},
        };
        return card;
    };
    // An index past the end gives nullopt instead of reading outside the list. With a single
    // subtitle stream the second card is therefore the empty one.
    const auto nth = [&](qsizetype i) {
        return i < subtitleStreams.size() ? std::optional(subtitleStreams[i]) : std::nullopt;
    };
    // The result is four cards in a fixed order whatever the source holds; subtitle streams after
    // the second are not shown.
    return {videoCard, audioCard,
            subtitleCard(l(u"Subtitle 1", u"字幕 1"), MediaInfoCard::Icon::subtitle, nth(0)),
            subtitleCard(l(u"Subtitle 2", u"字幕 2"), MediaInfoCard::Icon::subtitleOff, nth(1))};
}

} // namespace tavimo::detail_text
