/*
 * Turns the state of the show and episode pages into plain data that widgets can draw: button
 * rows, menu entries, date and runtime texts, picture addresses and media info cards. showLayout
 * and episodeLayout each fill one layout from a state, sharing the runtime and core button
 * helpers. mediaInfo picks one media source and makes a card per stream, leaving the card's rows
 * to a line builder for that kind of stream. The functions keep nothing between calls, so a
 * changed state shows up only when the caller asks again. Missing input mostly ends in an empty
 * text, an empty optional or a default label.
 */
#include "app/pages/detail/tv_detail_layout.h"

#include "core/json_integer.h"
#include "app/pages/detail/detail_formatters.h"
#include "app/pages/detail/media_source_choice.h"
#include "server_adapters/server_adapter.h"
#include "server_api/services/ticks.h"
#include "state/server_access.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace tavimo::tv_detail {

namespace fmt = detail_format;
namespace choice = media_source_choice;

namespace {

// The value's text form, absent as empty, trimmed.
QString text(const QJsonValue &value)
{
    if (value.isString())
        return value.toString().trimmed();
    if (value.isNull() || value.isUndefined())
        return {};
    // Numbers and booleans go through QVariant, so a numeric field still gives readable text
    // instead of the empty string that QJsonValue::toString would return.
    return value.toVariant().toString().trimmed();
}

QString play(bool resume, bool played)
{
    // Resume is tested first and wins over played; showLayout passes it as true only for an
    // unplayed item.
    return resume ? u"继续播放"_qs : played ? u"重播"_qs : u"播放"_qs;
}

Button coreButton(PlayerCore core)
{
    // Any core other than Exo gets the mpv label.
    return {Action::PlayerCore, Icon::Chip, core == PlayerCore::Exo ? u"内核：Exo"_qs : u"内核：mpv"_qs, false};
}

// The stream a choice stands for among streams of one kind: the one with that index, else the default.
std::optional<QJsonObject> chosenStream(const QList<QJsonObject> &streams, std::optional<int> choice)
{
    // An index that matches no stream in the list, for example one kept from another source, falls
    // through to the default stream instead of giving nothing.
    if (choice)
        for (const QJsonObject &stream : streams)
            if (choice::streamIndex(stream) == *choice)
                return stream;
    return choice::defaultStream(streams);
}

QString labelOrDefault(const std::optional<QJsonObject> &stream)
{
    // An absent stream, an empty object and a stream without a label all end in the same default
    // word, so the menu text has something after its colon.
    if (!stream || stream->isEmpty())
        return u"默认"_qs;
    const QString label = choice::streamLabel(*stream);
    return label.isEmpty() ? u"默认"_qs : label;
}

// The value is an ordinary argument and is built even when the row is left out. Callers therefore
// use value_or on optionals, and the placeholder 0 is dropped together with the row.
void addIf(QList<InfoLine> &lines, bool shown, const QString &label, const QString &value)
{
    if (shown)
        lines.append({label, value});
}

// Rows appear in the order they are added here. The show page gets the short set, while the
// episode page mixes its extra technical rows in between.
QList<InfoLine> videoLines(const QJsonObject &s, bool episodePage)
{
    QList<InfoLine> lines;
    const QString display = text(s.value(u"DisplayTitle"));
    const QString title = text(s.value(u"Title"));
    const QString codec = text(s.value(u"Codec")).toUpper();
    const std::optional<qint64> width = jsonInteger(s.value(u"Width"));
    const std::optional<qint64> height = jsonInteger(s.value(u"Height"));
    const std::optional<QString> ratio = fmt::formatVideoAspectRatio(s);
    // The average rate steps in only when the real one is absent or null; a real rate of 0 is kept
    // and shown.
    QJsonValue rate = s.value(u"RealFrameRate");
    if (rate.isNull() || rate.isUndefined())
        rate = s.value(u"AverageFrameRate");
    const std::optional<qint64> bitRate = jsonInteger(s.value(u"BitRate"));
    const QString resolution = width && height ? QString::number(*width) + u'x' + QString::number(*height) : QString();
    addIf(lines, !display.isEmpty(), u"标题名称"_qs, display);
    // The embedded title is shown only where it adds something, so one equal to the display title
    // is skipped.
    if (episodePage)
        addIf(lines, !title.isEmpty() && title != display, u"内嵌标题"_qs, title);
    addIf(lines, !codec.isEmpty(), u"编码格式"_qs, codec);
    if (episodePage) {
        addIf(lines, !text(s.value(u"Profile")).isEmpty(), u"编码规格"_qs, text(s.value(u"Profile")));
        const std::optional<qint64> level = jsonInteger(s.value(u"Level"));
        addIf(lines, level && *level > 0, u"编码级别"_qs, QString::number(level.value_or(0)));
    }
    addIf(lines, width && height, u"源分辨率"_qs, resolution);
    addIf(lines, ratio.has_value(), u"视频比例"_qs, ratio.value_or(QString()));
    // This row has no condition: an absent flag still gets a row, with whatever text yn gives for
    // it.
    if (episodePage)
        addIf(lines, true, u"隔行扫描"_qs, fmt::yn(s.value(u"IsInterlaced")));
    addIf(lines, !rate.isNull() && !rate.isUndefined(), u"帧速率"_qs, rate.toVariant().toString());
    addIf(lines, bitRate && *bitRate >= 1, u"比特率"_qs, fmt::fmtMbps(bitRate));
    if (episodePage) {
        // The three colour fields share one rule, a row only for non-empty text, so another field
        // of that sort needs just another pair here.
        for (const auto &[key, label] : {std::pair{u"ColorPrimaries"_qs, u"原始色域"_qs}, {u"ColorSpace"_qs, u"色彩空间"_qs},
                                         {u"ColorTransfer"_qs, u"色彩转换"_qs}}) {
            const QString value = text(s.value(key));
            addIf(lines, !value.isEmpty(), label, value);
        }
        const std::optional<qint64> depth = jsonInteger(s.value(u"BitDepth"));
        addIf(lines, depth && *depth > 0, u"比特位深"_qs, QString::number(depth.value_or(0)) + u" Bit");
        addIf(lines, !text(s.value(u"PixelFormat")).isEmpty(), u"像素格式"_qs, text(s.value(u"PixelFormat")));
        const std::optional<qint64> refs = jsonInteger(s.value(u"RefFrames"));
        addIf(lines, refs && *refs > 0, u"参考帧"_qs, QString::number(refs.value_or(0)));
    }
    addIf(lines, true, u"默认"_qs, fmt::yn(s.value(u"IsDefault")));
    return lines;
}

QList<InfoLine> audioLines(const QJsonObject &s, bool episodePage)
{
    QList<InfoLine> lines;
    const QString display = text(s.value(u"DisplayTitle"));
    const QString title = text(s.value(u"Title"));
    const QString language = text(s.value(u"Language"));
    const QString codec = text(s.value(u"Codec")).toUpper();
    const std::optional<qint64> channels = jsonInteger(s.value(u"Channels"));
    const std::optional<qint64> bitRate = jsonInteger(s.value(u"BitRate"));
    const std::optional<qint64> sampleRate = jsonInteger(s.value(u"SampleRate"));
    addIf(lines, !display.isEmpty(), u"标题名称"_qs, display);
    if (episodePage)
        addIf(lines, !title.isEmpty() && title != display, u"内嵌标题"_qs, title);
    addIf(lines, !language.isEmpty(), u"语言种类"_qs, language);
    addIf(lines, !codec.isEmpty(), u"编码格式"_qs, codec);
    if (episodePage) {
        addIf(lines, !text(s.value(u"Profile")).isEmpty(), u"编码规格"_qs, text(s.value(u"Profile")));
        addIf(lines, !text(s.value(u"ChannelLayout")).isEmpty(), u"音效布局"_qs, text(s.value(u"ChannelLayout")));
    }
    // Presence alone decides here, so a reported 0 is shown as "0 ch", whereas bit rate and sample
    // rate must also be positive.
    addIf(lines, channels.has_value(), u"音频声道"_qs, QString::number(channels.value_or(0)) + u" ch");
    addIf(lines, bitRate && *bitRate >= 1, u"比特率"_qs, fmt::fmtKbps(bitRate));
    addIf(lines, sampleRate && *sampleRate > 0, u"采样率"_qs, QString::number(sampleRate.value_or(0)) + u" Hz");
    addIf(lines, true, u"默认"_qs, fmt::yn(s.value(u"IsDefault")));
    return lines;
}

QList<InfoLine> subtitleLines(const QJsonObject &s, bool episodePage)
{
    QList<InfoLine> lines;
    const QString language = text(s.value(u"Language"));
    QString display = text(s.value(u"DisplayTitle"));
    // A track without a display title borrows its language, which then appears in both the title
    // row and the language row. The embedded title below is compared with this borrowed text too.
    if (display.isEmpty())
        display = language;
    const QString title = text(s.value(u"Title"));
    const QString codec = text(s.value(u"Codec")).toUpper();
    addIf(lines, !display.isEmpty(), u"标题名称"_qs, display);
    if (episodePage)
        addIf(lines, !title.isEmpty() && title != display, u"内嵌标题"_qs, title);
    addIf(lines, !language.isEmpty(), u"语言种类"_qs, language);
    addIf(lines, !codec.isEmpty(), u"编码格式"_qs, codec);
    addIf(lines, true, u"默认"_qs, fmt::yn(s.value(u"IsDefault")));
    addIf(lines, true, u"强制"_qs, fmt::yn(s.value(u"IsForced")));
    addIf(lines, true, u"外部"_qs, fmt::yn(s.value(u"IsExternal")));
    return lines;
}

} // namespace

// The limits apply after scaling and before rounding: base 20 at scale 1.5 within 10 to 28 gives
// 30, cut to 28. low must not exceed high, as std::clamp requires.
int scaled(double base, double scale, double low, double high)
{
    return int(std::lround(std::clamp(base * scale, low, high)));
}

QString fmtRuntime(std::optional<std::chrono::microseconds> duration)
{
    if (!duration)
        return {};
    // The cast drops the seconds: 59 min 59 s gives "59m", and 5400 s is 90 minutes, shown as "1h
    // 30m". A zero duration gives "0m", while an absent one gives an empty text.
    const qint64 minutes = std::chrono::duration_cast<std::chrono::minutes>(*duration).count();
    const qint64 hours = minutes / 60;
    if (hours < 1)
        return QString::number(minutes) + u'm';
    return QString::number(hours) + u"h " + QString::number(minutes - 60 * hours) + u'm';
}

QString fmtDate(const std::optional<QString> &text)
{
    const QString trimmed = text.value_or(QString()).trimmed();
    if (trimmed.isEmpty())
        return {};
    // The part before the T is taken as written, without any time zone shift:
    // "2024-03-05T23:30:00Z" stays "2024-03-05" whatever the local zone.
    if (const qsizetype t = trimmed.indexOf(u'T'); t >= 0)
        return trimmed.left(t);
    std::optional<QDateTime> parsed = fmt::parseIsoDateTime(trimmed);
    if (!parsed) {
        // A bare date that the date-time parser does not take gets a second chance and is set to
        // midnight; only its date part is used afterwards.
        const QDate date = QDate::fromString(trimmed, Qt::ISODate);
        if (date.isValid())
            parsed = QDateTime(date, QTime(0, 0));
    }
    // Text that cannot be read as a date is shown trimmed but otherwise unchanged, so a free-form
    // value is not lost.
    if (!parsed || !parsed->isValid())
        return trimmed;
    const QDate d = parsed->date();
    return u"%1-%2-%3"_qs.arg(d.year(), 4, 10, QChar(u'0')).arg(d.month(), 2, 10, QChar(u'0')).arg(d.day(), 2, 10, QChar(u'0'));
}

std::optional<std::chrono::microseconds> runtimeOf(const MediaItem &item, bool rounded)
{
    if (!item.runTimeTicks)
        return std::nullopt;
    const qint64 ticks = *item.runTimeTicks;
    // Ten ticks make one microsecond. Rounding can decide the displayed minute: 35,999,999,995
    // ticks truncate to 3,599,999,999 µs, which fmtRuntime shows as "59m", but round to
    // 3,600,000,000 µs, shown as "1h 0m". showLayout truncates and episodeLayout rounds.
    return std::chrono::microseconds(rounded ? qint64(std::llround(double(ticks) / 10.0)) : ticks / 10);
}

QString episodeMark(const MediaItem &episode)
{
    // A missing number counts as 0 and a negative one is raised to 0, so the check below rejects
    // both. Season 0 therefore has no mark either. Season 1, episode 12 gives "S01E12", and
    // episode 1200 is cut to "S01E999".
    const qint64 season = std::clamp<qint64>(episode.parentIndexNumber.value_or(0), 0, 999);
    const qint64 number = std::clamp<qint64>(episode.indexNumber.value_or(0), 0, 999);
    if (season < 1 || number < 1)
        return {};
    return u"S%1E%2"_qs.arg(season, 2, 10, QChar(u'0')).arg(number, 2, 10, QChar(u'0'));
}

std::optional<Stars> stars(std::optional<double> rating)
{
    // NaN and infinity must be stopped here, because NaN would pass through the clamp and its
    // conversion to int is undefined.
    if (!rating || !std::isfinite(*rating))
        return std::nullopt;
    // A ten-point rating is spread over five stars, and full, half and outlined add up to five.
    // For 7.3 the value is 3.65: three full, one half, one outlined. For 8.9 it is 4.45: four
    // full, no half, one outlined.
    const double value = std::clamp(*rating / 2.0, 0.0, 5.0);
    Stars out;
    out.full = int(std::floor(value));
    out.half = value - out.full >= 0.5;
    out.outlined = 5 - out.full - (out.half ? 1 : 0);
    // The number shown is the unclamped rating, so 11 would read "11.0" beside five full stars.
    out.value = QString::number(*rating, 'f', 1);
    return out;
}

QString showAudioText(const std::optional<QJsonObject> &source, std::optional<int> choice)
{
    if (!source)
        return {};
    // The parameter and the namespace alias are both called choice. This compiles because a name
    // before :: is looked up only among namespaces and types, so the parameter does not hide the
    // alias there.
    const QList<QJsonObject> streams = choice::streamsOfType(*source, u"Audio"_qs);
    if (streams.isEmpty())
        return u"默认"_qs;
    return labelOrDefault(chosenStream(streams, choice));
}

QString showSubtitleText(const std::optional<QJsonObject> &source, std::optional<int> choice)
{
    if (!source)
        return {};
    const QList<QJsonObject> streams = choice::streamsOfType(*source, u"Subtitle"_qs);
    // Off has to be caught before chosenStream, which would treat a value that no stream has as a
    // wish for the default track and show that track's label.
    if (streams.isEmpty() || choice == choice::subtitlesOff)
        return u"关闭"_qs;
    return labelOrDefault(chosenStream(streams, choice));
}

ShowLayout showLayout(const ShowDetailState &s, PlayerCore core, bool hasAccess)
{
    ShowLayout out;
    // The caller must make sure that the state holds an item; there is no check before this
    // dereference.
    const MediaItem &item = *s.item;
    out.series = item.type.toLower() == u"series";
    out.title = item.name;
    out.rating.stars = stars(item.communityRating);
    out.rating.runtime = fmtRuntime(runtimeOf(item, false));
    if (const QString date = fmtDate(item.premiereDate); !date.isEmpty())
        out.dateLine = (out.series ? u"首播日期"_qs : u"首映日期"_qs) + u"：" + date;

    const bool played = item.played;
    if (!out.series) {
        // One tick of progress is enough to offer resuming, but a played item with a leftover
        // position is offered as a replay.
        const bool resume = item.playbackPositionTicks >= 1 && !played;
        out.pills.append({Action::Play, Icon::Play, play(resume, played), !s.markingPlayed, true, true});
        out.pills.append({Action::PlayedMark, played ? Icon::EyeOff : Icon::CheckCircle,
                          played ? u"标记未播放"_qs : u"标记已播放"_qs, !s.markingPlayed});
    }
    // The one button that a series also gets; for a series the list holds nothing else.
    out.pills.append({Action::Favorite, s.localFavorite ? Icon::HeartFilled : Icon::HeartOutline,
                      s.localFavorite ? u"已喜欢"_qs : u"喜欢"_qs, s.localFavoriteLoaded, false, out.series});
    if (!out.series) {
        out.pills.append(coreButton(core));
        // The source stays empty until playback info is there and a source is found in it. The
        // menu rows below are added regardless, with bare labels when there is no source. The
        // video row's flag depends on the playback info alone, while audio and subtitle need a
        // source.
        const std::optional<QJsonObject> source =
            s.playbackInfo ? choice::findMediaSource(s.playbackInfo, s.selectedMediaSourceId) : std::nullopt;
        out.menu.append({Action::Video, Icon::MovieFilter,
                         source ? u"视频："_qs + choice::mediaSourceSubtitle(*source) : u"视频"_qs,
                         s.playbackInfo.has_value()});
        out.menu.append({Action::Audio, Icon::AudioTrack,
                         source ? u"音频："_qs + showAudioText(source, s.selectedAudioStreamIndex) : u"音频"_qs,
                         source.has_value()});
        out.menu.append({Action::Subtitle, Icon::ClosedCaption,
                         source ? u"字幕："_qs + showSubtitleText(source, s.selectedSubtitleStreamIndex) : u"字幕"_qs,
                         source.has_value()});
        out.mediaInfo = true;
    }
    // Both rails depend on the season list, so a series whose seasons are missing or empty has
    // neither.
    out.seasonRail = out.series && !s.seasons.isEmpty();
    out.episodeRail = out.seasonRail;
    // The same filter that lists the people decides on the rail, so it does not open for people
    // who all lack an id.
    out.castRail = hasAccess && !castPeople(item).isEmpty();
    return out;
}

QString seasonCardLabel(const MediaItem &season, int position)
{
    // The season's parent number goes first, then its own number, then its place in the list. Zero
    // counts as a number, giving "第0季". With neither set, position 2 gives "第3季", as positions
    // start at 0.
    const qint64 n = season.parentIndexNumber ? *season.parentIndexNumber
        : season.indexNumber                  ? *season.indexNumber
                                              : position + 1;
    return u"第"_qs + QString::number(n) + u"季";
}

QString episodeCardLabel(const MediaItem &episode, int position)
{
    // The place in the list stands in only when the number is absent: position 0 without a number
    // gives "第1集".
    return u"第"_qs + QString::number(episode.indexNumber ? *episode.indexNumber : position + 1) + u"集";
}

QList<MediaPerson> castPeople(const MediaItem &item)
{
    QList<MediaPerson> out;
    // People with a blank id are left out; the others keep their order, and repeated entries stay.
    for (const MediaPerson &person : item.people)
        if (!person.id.trimmed().isEmpty())
            out.append(person);
    return out;
}

Pictures showPictures(const MediaItem &item, const std::optional<ServerAccess> &access)
{
    Pictures out;
    if (!access)
        return out;
    out.backdrop = access->adapter->imageUrl(access->session, item.id, 1600, u"Backdrop"_qs);
    out.poster = access->adapter->imageUrl(access->session, item.id, 1200, u"Primary"_qs);
    // Each picture stands in for the other. If both addresses are empty, both remain empty, so the
    // caller still has to cope with no picture.
    if (out.backdrop.isEmpty())
        out.backdrop = out.poster;
    if (out.poster.isEmpty())
        out.poster = out.backdrop;
    return out;
}

Pictures episodePictures(const EpisodeDetailState &s, const std::optional<ServerAccess> &access)
{
    Pictures out;
    if (!access)
        return out;
    const MediaItem &episode = s.shown();
    out.backdrop = access->adapter->imageUrl(access->session, episode.id, 1600, u"Backdrop"_qs);
    // An episode without its own image uses the season's; with no season selected, the episode id
    // is used after all, so there is still an id to ask with.
    const QString ownId = episode.hasImage ? episode.id : s.selectedSeasonId.value_or(episode.id);
    out.poster = access->adapter->imageUrl(access->session, ownId, 900, u"Primary"_qs);
    // The series id from the page state goes first, and the one carried by the episode serves when
    // that is blank.
    QString seriesId = s.seriesId.value_or(QString()).trimmed();
    if (seriesId.isEmpty())
        seriesId = episode.seriesId.value_or(QString()).trimmed();
    if (!seriesId.isEmpty()) {
        const QString series = access->adapter->imageUrl(access->session, seriesId, 520, u"Primary"_qs);
        // A series poster replaces the episode or season picture chosen above, which therefore
        // remains only when there is no series id or its address comes back blank.
        if (!series.trimmed().isEmpty())
            out.poster = series;
    }
    return out;
}

EpisodeLayout episodeLayout(const EpisodeDetailState &s, const std::optional<QJsonObject> &source, PlayerCore core,
                            bool hasAccess)
{
    EpisodeLayout out;
    const MediaItem &episode = s.shown();
    // The title falls back from the series name in the state to the one in the episode, then to
    // the episode's own name.
    out.title = s.seriesName.trimmed();
    if (out.title.isEmpty())
        out.title = episode.seriesName.trimmed();
    if (out.title.isEmpty())
        out.title = episode.name;
    const QString name = episode.name.trimmed();
    // An episode with neither name nor number is called "第1集".
    out.episodeLine = !name.isEmpty() ? name : u"第"_qs + QString::number(episode.indexNumber.value_or(1)) + u"集";
    out.markLine.mark = episodeMark(episode);
    out.markLine.runtime = fmtRuntime(runtimeOf(episode, true));
    if (const QString date = fmt::episodeDateText(episode); !date.isEmpty())
        out.dateLine = u"播出日期："_qs + date;

    // Played state and position come from the loaded detail and not from shown(), so without a
    // detail the play button offers no resuming.
    const bool played = s.detail && s.detail->played;
    const qint64 position = s.detail ? s.detail->playbackPositionTicks : 0;
    const bool resume = s.detail && position >= 1 && !played;
    // playStart is set only when resuming; otherwise it keeps its initial value.
    if (resume)
        out.playStart = ticksToDuration(position);
    // The label is given 0 unless resuming, so the old position of a played episode does not reach
    // the button text.
    out.pills.append({Action::Play, Icon::Play, fmt::playLabel(resume ? position : 0, played), true, true, true});
    out.pills.append({Action::PlayedMark, played ? Icon::EyeOff : Icon::CheckCircle,
                      played ? u"标记未播放"_qs : u"标记已播放"_qs, !s.markingPlayed});
    out.pills.append({Action::Favorite, s.localFavorite ? Icon::HeartFilled : Icon::HeartOutline,
                      s.localFavorite ? u"已收藏"_qs : u"收藏"_qs, s.localFavoriteLoaded});
    out.pills.append({Action::Episodes, Icon::NumberedList, u"选集"_qs, true});
    out.pills.append(coreButton(core));
    // Unlike on the show page, the menu has no rows at all until playback info is there. The
    // source is chosen by the caller, so its labels match that choice.
    if (s.playbackInfo) {
        out.menu.append({Action::Video, Icon::MovieFilter,
                         source ? u"视频："_qs + choice::currentVideoText(source) : u"视频"_qs, true});
        out.menu.append({Action::Audio, Icon::AudioTrack,
                         source ? u"音频："_qs + choice::plainAudioText(source, s.selectedAudioStreamIndex) : u"音频"_qs,
                         source.has_value()});
        out.menu.append({Action::Subtitle, Icon::ClosedCaption,
                         source ? u"字幕："_qs + choice::plainSubtitleText(source, s.selectedSubtitleStreamIndex)
                                : u"字幕"_qs,
                         source.has_value()});
    }
    // Blank text counts as no overview, but a real one is passed on untrimmed, with its line
    // breaks and spacing.
    if (s.detail && !s.detail->overview.trimmed().isEmpty())
        out.overview = s.detail->overview;
    out.otherEpisodes = !s.seriesId.value_or(QString()).trimmed().isEmpty();
    out.cast = s.detail && !s.detail->people.isEmpty() && hasAccess;
    out.chapters = !s.chapters.isEmpty();
    out.mediaSourceInfo = s.playbackInfo.has_value();
    return out;
}

MediaInfo mediaInfo(const std::optional<PlaybackInfoResult> &info, const std::optional<QString> &selectedId,
                    const MediaItem &item, bool episodePage)
{
    MediaInfo out;
    out.title = episodePage ? u"媒体源信息"_qs : u"媒体信息"_qs;
    const std::optional<QJsonObject> source = choice::findMediaSource(info, selectedId);
    // Without a source the result carries just the title and the text for the empty state; header
    // and cards are not filled.
    if (!source) {
        out.empty = episodePage ? u"暂无媒体源信息"_qs : u"暂无媒体信息"_qs;
        return out;
    }
    // The container name is looked for in the source, then in the item, then in the source's own
    // name. Whatever is found is upper-cased, so "mkv" becomes "MKV".
    QString container = text(source->value(u"Container"));
    if (container.isEmpty())
        container = item.container.value_or(QString()).trimmed();
    if (container.isEmpty())
        container = text(source->value(u"Name"));
    out.container = container.isEmpty() ? u"媒体源"_qs : container.toUpper();
    out.size = fmt::fmtSize(source->value(u"Size"));
    // The item's size serves only when the source gives no size text. JSON numbers are doubles,
    // which hold whole byte counts exactly up to 2^53.
    if (out.size.isEmpty() && item.size)
        out.size = fmt::fmtSize(QJsonValue(double(*item.size)));
    if (episodePage) {
        std::optional<QString> added;
        // The order of the keys is the order of preference. The first one present ends the search,
        // even if a later one is filled too.
        for (const char16_t *key : {u"DateCreated", u"DateAdded", u"DateCreatedUtc", u"DateModified"}) {
            const QJsonValue value = source->value(QStringView(key));
            if (!value.isNull() && !value.isUndefined()) {
                added = fmt::fmtAdded(value);
                break;
            }
        }
        QStringList parts{out.container};
        if (!out.size.isEmpty())
            parts << out.size;
        // The size is skipped when blank, but the part about the added time is there in either
        // case, so the header has two or three parts.
        parts << (added ? u"媒体于 "_qs + *added + u" 添加" : u"添加时间未知"_qs);
        out.header = parts.join(u"  "_qs);
    }
    // The longest card, a video stream with every field on an episode page, has 17 rows, so the
    // caps cut nothing now; they start to matter when rows are added, and then drop the last ones.
    const int maxLines = episodePage ? 18 : 14;
    // The line builder is passed in as a function, so the three kinds of stream share the
    // numbering and the cap.
    const auto add = [&](StreamKind kind, const QString &type, const QString &title, auto lines) {
        const QList<QJsonObject> streams = choice::streamsOfType(*source, type);
        for (int i = 0; i < streams.size(); ++i) {
            InfoCard card{kind, title, lines(streams[i], episodePage)};
            // Numbers start at 1 and appear only on the episode page with at least two streams of
            // a kind: two audio streams become "音频 1" and "音频 2", while a single one stays "音频".
            if (episodePage && streams.size() >= 2)
                card.title += u' ' + QString::number(i + 1);
            card.lines = card.lines.mid(0, maxLines);
            out.cards.append(card);
        }
    };
    // The order of these calls is the order of the cards: all video streams, then audio, then
    // subtitles.
    add(StreamKind::Video, u"Video"_qs, u"视频"_qs, videoLines);
    add(StreamKind::Audio, u"Audio"_qs, u"音频"_qs, audioLines);
    add(StreamKind::Subtitle, u"Subtitle"_qs, u"字幕"_qs, subtitleLines);
    return out;
}

} // namespace tavimo::tv_detail
