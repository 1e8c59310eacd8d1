/*
 * Lets the user pick a version, an audio or subtitle track, or a season from a list of rows. Each
 * picker puts a title row first, adds its fixed rows, then one row per entry, and awaits
 * detail_view::pick. The answer is a row number counted from the title at 0, so the number of
 * leading rows is subtracted to find the entry. Adding or removing a leading row means changing
 * that offset too.
 */
#include "app/pages/detail/detail_pickers.h"
#include "app/pages/detail/detail_item_core.h"

#include "app/pages/detail/detail_widgets.h"
#include "app/pages/detail/media_source_choice.h"

#include <QPointer>
#include <QWidget>

namespace tavimo::detail_pickers {

namespace choice = media_source_choice;
using detail_view::PickRow;

// The episode page compares trimmed ids and does not let a source without an id be chosen; the
// show page takes ids as they are and leaves every source open to choice.
QCoro::Task<std::optional<QString>> pickMediaSource(QWidget *parent, PlaybackInfoResult info,
                                                    std::optional<QString> current, Page page)
{
    if (info.mediaSources.isEmpty())
        co_return std::nullopt;
    const QList<QJsonObject> sorted = choice::sortedByQuality(info.mediaSources);
    const QString currentId = page == Page::Episode ? current.value_or(QString()).trimmed() : current.value_or(QString());
    QList<PickRow> rows{{u"版本选择"_qs, {}, false, false, true}};
    // Filled in step with the rows, in sorted order and not in the order of info.mediaSources.
    QStringList ids;
    for (const QJsonObject &source : sorted) {
        const QString id = page == Page::Episode ? choice::sourceIdText(source) : choice::sourceId(source);
        ids << id;
        // The emptiness test matters because currentId is empty when nothing is chosen; a source
        // without an id would otherwise be marked as current.
        rows.append({choice::mediaSourceTitle(source), choice::mediaSourceSubtitle(source),
                     !id.isEmpty() && id == currentId, page == Page::Show || !id.isEmpty(), false});
    }
    QCoro::Task<std::optional<int>> picking = detail_view::pick(parent, rows);
    const std::optional<int> row = co_await std::move(picking);
    if (!row || *row < 1)
        co_return std::nullopt;
    // Row 1 is the first source, so row 3 answers ids[2].
    co_return ids.value(*row - 1);
}

namespace {

// Makes one row per stream in the order given, which lets the callers turn a row back into a
// stream by subtraction. Streams without an index are listed but cannot be chosen.
QList<PickRow> streamRows(const QList<QJsonObject> &streams, std::optional<int> current, bool withDefaultMark)
{
    QList<PickRow> rows;
    const auto def = choice::defaultStream(streams);
    const std::optional<int> defIndex = def ? choice::streamIndex(*def) : std::nullopt;
    for (const QJsonObject &s : streams) {
        const std::optional<int> index = choice::streamIndex(s);
        QString title = choice::streamLabel(s);
        // Two empty optionals compare equal. Without the first test, a stream lacking an index
        // would be marked as default whenever there is no default stream; the current mark below
        // is guarded in the same way.
        if (withDefaultMark && index && index == defIndex)
            title += u" (默认)";
        rows.append({title, s.value(u"Codec").toString(), index && index == current, index.has_value(), false});
    }
    return rows;
}

} // namespace

QCoro::Task<TrackPick> pickAudioStream(QWidget *parent, QJsonObject source, std::optional<int> current)
{
    // The same list serves to build the rows and to look up the answer, so it must not be
    // reordered in between.
    const QList<QJsonObject> streams = choice::streamsOfType(source, u"Audio"_qs);
    if (streams.isEmpty())
        co_return TrackPick{};
    // The default row is marked when no track index has been chosen.
    QList<PickRow> rows{{u"音轨选择"_qs, {}, false, false, true}, {u"默认"_qs, {}, !current, true, false}};
    rows.append(streamRows(streams, current, true));
    QCoro::Task<std::optional<int>> picking = detail_view::pick(parent, rows);
    const std::optional<int> row = co_await std::move(picking);
    TrackPick result{true, std::nullopt};
    // Title and default take rows 0 and 1, so row 2 is streams[0]. Row 1 leaves the choice empty,
    // which stands for the default.
    if (row && *row >= 2)
        result.choice = choice::streamIndex(streams[*row - 2]);
    co_return result;
}

QCoro::Task<TrackPick> pickSubtitleStream(QWidget *parent, QJsonObject source, std::optional<int> current)
{
    const QList<QJsonObject> streams = choice::streamsOfType(source, u"Subtitle"_qs);
    if (streams.isEmpty())
        co_return TrackPick{};
    // Off and default are different states: off is the stored value subtitlesOff, default is no
    // value at all. At most one of the two rows is marked.
    QList<PickRow> rows{{u"字幕选择"_qs, {}, false, false, true},
                        {u"关闭"_qs, {}, current == choice::subtitlesOff, true, false},
                        {u"默认"_qs, {}, !current, true, false}};
    rows.append(streamRows(streams, current, true));
    QCoro::Task<std::optional<int>> picking = detail_view::pick(parent, rows);
    const std::optional<int> row = co_await std::move(picking);
    TrackPick result{true, std::nullopt};
    // Three rows lead here, so row 4 is streams[1]. Row 2, the default, leaves the choice empty.
    if (row == 1)
        result.choice = choice::subtitlesOff;
    else if (row && *row >= 3)
        result.choice = choice::streamIndex(streams[*row - 3]);
    co_return result;
}

// The seasons are held by value, so the row still fits the list if the page reloads its seasons
// while the picker is open.
QCoro::Task<std::optional<QString>> pickSeason(QWidget *parent, QList<MediaItem> seasons,
                                               std::optional<QString> selectedId)
{
    QList<detail_view::PickRow> rows{{u"季选择"_qs, {}, false, false, true}};
    // Uses the same label function and position as selectedSeasonLabel, so a season is named alike
    // in both places.
    for (int i = 0; i < seasons.size(); ++i)
        rows.append({DetailItemCore::seasonLabel(seasons[i], i), {}, selectedId == seasons[i].id, true, false});
    QCoro::Task<std::optional<int>> picking = detail_view::pick(parent, rows);
    const std::optional<int> row = co_await std::move(picking);
    // Rows run from 1 to the number of seasons; a dismissed picker, the title row or a number
    // beyond the list answers none.
    if (!row || *row < 1 || *row > seasons.size())
        co_return std::nullopt;
    co_return seasons[*row - 1].id;
}

} // namespace tavimo::detail_pickers
