/*
 * Parses an Items reply with simdjson and fills media items directly from the parsed elements.
 * readItemsReplyFast walks the root object, hands each list element to readItem, and that sends
 * each known key to a small typed reader. A reader that meets a value of the wrong kind throws
 * Refused, which the entry function turns into an empty result, so no partly read page gets out.
 * Elements are only views into the thread's parser, so all texts are copied into Qt strings before
 * the function returns. The rules here must stay in step with json_fields, or the two ways of
 * reading would give different items.
 */
#include "server_api/services/items_reply_reader.h"

#include "server_api/services/json_fields.h"

#include "core/media_server_type.h"

#include <QJsonArray>
#include <QJsonObject>

#include <simdjson.h>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_map>

namespace tavimo {

namespace {
using simdjson::dom::element;
using simdjson::dom::element_type;

// A reading rule was broken: the document path reads the reply again and names the fault.
struct Refused
{
};

// Upper and lower case spellings have entries of their own because one item may carry both, and
// readItem ranks them.
enum class Key {
    Id, Name, Type, Overview, CommunityRating, PremiereDate, ProductionYear, Status,
    Genres, GenresLower, GenreItems, GenreItemsLower, Tags, TagsLower, TagItems, TagItemsLower,
    RunTimeTicks, Size, Container, ProviderIds, SeriesId, SeriesName, SeasonName, ParentIndexNumber,
    IndexNumber, ImageTags, BackdropImageTags, PrimaryImageTag, ThumbImageTag, ParentThumbImageTag,
    SeriesPrimaryImageTag, ParentId, UserData, People,
};

// Built once, on the first call; later calls only look up. The views point at string literals, so
// they stay valid. Matching is exact, including case.
const std::unordered_map<std::string_view, Key> &keyTable()
{
    static const std::unordered_map<std::string_view, Key> table{
        {"Id", Key::Id},
        {"Name", Key::Name},
        {"Type", Key::Type},
        {"Overview", Key::Overview},
        {"CommunityRating", Key::CommunityRating},
        {"PremiereDate", Key::PremiereDate},
        {"ProductionYear", Key::ProductionYear},
        {"Status", Key::Status},
        {"Genres", Key::Genres},
        {"genres", Key::GenresLower},
        {"GenreItems", Key::GenreItems},
        {"genreItems", Key::GenreItemsLower},
        {"Tags", Key::Tags},
        {"tags", Key::TagsLower},
        {"TagItems", Key::TagItems},
        {"tagItems", Key::TagItemsLower},
        {"RunTimeTicks", Key::RunTimeTicks},
        {"Size", Key::Size},
        {"Container", Key::Container},
        {"ProviderIds", Key::ProviderIds},
        {"SeriesId", Key::SeriesId},
        {"SeriesName", Key::SeriesName},
        {"SeasonName", Key::SeasonName},
        {"ParentIndexNumber", Key::ParentIndexNumber},
        {"IndexNumber", Key::IndexNumber},
        {"ImageTags", Key::ImageTags},
        {"BackdropImageTags", Key::BackdropImageTags},
        {"PrimaryImageTag", Key::PrimaryImageTag},
        {"ThumbImageTag", Key::ThumbImageTag},
        {"ParentThumbImageTag", Key::ParentThumbImageTag},
        {"SeriesPrimaryImageTag", Key::SeriesPrimaryImageTag},
        {"ParentId", Key::ParentId},
        {"UserData", Key::UserData},
        {"People", Key::People},
    };
    return table;
}

// Makes a copy, so the text outlives the parser's buffers.
QString toText(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// By value: ranging over a simdjson_result temporary would leave the loop a dangling reference.
// Callers have checked the element's type.
simdjson::dom::object asObject(element e) { return e.get_object().value_unsafe(); }
simdjson::dom::array asArray(element e) { return e.get_array().value_unsafe(); }

// True for a JSON null only; a key that is missing altogether shows up as an empty optional in the
// callers.
bool absent(element e) { return e.type() == element_type::NULL_VALUE; }

// The value as the document path would hold it; used only for the rare shapes whose rules
// (compact JSON text, name lists of objects) live in json_fields.
QJsonValue toQt(element e)
{
    switch (e.type()) {
    case element_type::ARRAY: {
        QJsonArray out;
        for (element v : asArray(e))
            out.append(toQt(v));
        return out;
    }
    case element_type::OBJECT: {
        QJsonObject out;
        for (auto field : asObject(e))
            out.insert(toText(field.key), toQt(field.value));
        // insert replaces an earlier value, so the last of several equal keys wins.
        return out;
    }
    case element_type::INT64: return QJsonValue(qint64(e.get_int64().value_unsafe()));
    // simdjson uses this type only for integers above the qint64 range, so the value goes through
    // double and may lose its low digits.
    case element_type::UINT64: return QJsonValue(double(e.get_uint64().value_unsafe()));
    case element_type::DOUBLE: return QJsonValue(e.get_double().value_unsafe());
    case element_type::STRING: return toText(e.get_string().value_unsafe());
    case element_type::BOOL: return QJsonValue(e.get_bool().value_unsafe());
    case element_type::NULL_VALUE: return QJsonValue(QJsonValue::Null);
    }
    return QJsonValue(QJsonValue::Null);
}

// Null gives nothing, and any kind other than text or null refuses the whole reply.
std::optional<QString> optText(element e)
{
    if (e.type() == element_type::STRING)
        return toText(e.get_string().value_unsafe());
    if (absent(e))
        return std::nullopt;
    throw Refused{};
}

// Null becomes an empty string here, for fields that do not tell the two apart.
QString text(element e) { return optText(e).value_or(QString()); }

// Whole numbers as the document path takes them: integers that fit, and integral doubles.
std::optional<qint64> optWhole(element e)
{
    switch (e.type()) {
    case element_type::NULL_VALUE: return std::nullopt;
    case element_type::INT64: return e.get_int64().value_unsafe();
    case element_type::DOUBLE: {
        const double d = e.get_double().value_unsafe();
        constexpr double limit = 9223372036854775808.0; // 2^63
        // 2^63 is exact as a double but one more than qint64 can hold, hence >= at the lower end
        // and a strict < at the upper; a cast outside that range is undefined. 12.0 gives 12,
        // while 12.5 falls through to the refusal.
        if (std::isfinite(d) && std::trunc(d) == d && d >= -limit && d < limit)
            return qint64(d);
        break;
    }
    // Unsigned values land here too: they are too large for qint64 and so are refused.
    default: break;
    }
    throw Refused{};
}

// Takes any JSON number, with or without a fraction; large integers are rounded to the nearest
// double.
std::optional<double> optNumber(element e)
{
    switch (e.type()) {
    case element_type::NULL_VALUE: return std::nullopt;
    case element_type::INT64: return double(e.get_int64().value_unsafe());
    case element_type::UINT64: return double(e.get_uint64().value_unsafe());
    case element_type::DOUBLE: return e.get_double().value_unsafe();
    default: throw Refused{};
    }
}

QString textForm(element e)
{
    // Texts skip the detour through QJsonValue; the other kinds need the shared formatting.
    if (e.type() == element_type::STRING)
        return toText(e.get_string().value_unsafe());
    return json::textForm(toQt(e));
}

bool hasText(element e)
{
    // Must come before textForm, which would turn null into the text "null" and make it count as
    // present.
    if (absent(e))
        return false;
    const QString t = textForm(e);
    // Other kinds are judged by their text form, so the number 0 ("0") and an empty list ("[]")
    // both count as text.
    return std::any_of(t.cbegin(), t.cend(), [](QChar c) { return !c.isSpace(); });
}

// The name-list rule for the common shape, a list of texts; other shapes take the shared rule.
QStringList nameList(element e)
{
    // A value that is not a list gives no names rather than a refusal, as json::nameList does.
    if (e.type() != element_type::ARRAY)
        return {};
    const auto list = asArray(e);
    QStringList out;
    for (element v : list) {
        // One element that is not a text sends the whole list through the shared rule. The names
        // gathered so far are dropped, so order and duplicates are settled in one pass over the
        // full list.
        if (v.type() != element_type::STRING)
            return json::nameList(toQt(e));
        json::addName(out, toText(v.get_string().value_unsafe()));
    }
    return out;
}

// Array position is the priority. Only null or missing values are passed over: an empty "Genres"
// list still wins over a filled "GenreItems".
std::optional<element> firstPresent(const std::optional<element> (&candidates)[4])
{
    for (const auto &v : candidates)
        if (v && !absent(*v))
            return v;
    return std::nullopt;
}

// Fills one item in a single walk over its fields, in the order the server wrote them. Plain
// fields are set at once, and a later duplicate overwrites the earlier one. Fields where several
// keys compete are only noted during the walk and settled after it, so the result does not depend
// on key order. Keys that do not occur leave the MediaItem defaults in place.
MediaItem readItem(element json)
{
    if (json.type() != element_type::OBJECT)
        throw Refused{};
    MediaItem m;
    // Slots are numbered by priority for firstPresent: "Genres", "genres", "GenreItems",
    // "genreItems". The tag slots follow the same pattern.
    std::optional<element> genreValues[4];
    std::optional<element> tagValues[4];
    std::optional<element> imageValues[6];
    const auto &keys = keyTable();
    for (auto field : asObject(json)) {
        const auto found = keys.find(field.key);
        // Unknown keys are skipped without looking at their values.
        if (found == keys.end())
            continue;
        const element v = field.value;
        switch (found->second) {
        case Key::Id: m.id = text(v); break;
        case Key::Name: m.name = text(v); break;
        case Key::Type: m.type = text(v); break;
        case Key::Overview: m.overview = text(v); break;
        case Key::CommunityRating: m.communityRating = optNumber(v); break;
        case Key::PremiereDate: m.premiereDate = optText(v); break;
        case Key::ProductionYear: m.productionYear = optWhole(v); break;
        case Key::Status: m.status = optText(v); break;
        case Key::Genres: genreValues[0] = v; break;
        case Key::GenresLower: genreValues[1] = v; break;
        case Key::GenreItems: genreValues[2] = v; break;
        case Key::GenreItemsLower: genreValues[3] = v; break;
        case Key::Tags: tagValues[0] = v; break;
        case Key::TagsLower: tagValues[1] = v; break;
        case Key::TagItems: tagValues[2] = v; break;
        case Key::TagItemsLower: tagValues[3] = v; break;
        case Key::RunTimeTicks: m.runTimeTicks = optWhole(v); break;
        case Key::Size: m.size = optWhole(v); break;
        case Key::Container: m.container = optText(v); break;
        case Key::ProviderIds:
            if (absent(v))
                break;
            if (v.type() != element_type::OBJECT)
                throw Refused{};
            // A repeated object replaces the earlier entries instead of merging with them.
            m.providerIds.clear();
            for (auto id : asObject(v))
                m.providerIds.insert(toText(id.key), textForm(id.value));
            break;
        case Key::SeriesId: m.seriesId = optText(v); break;
        case Key::SeriesName: m.seriesName = text(v); break;
        case Key::SeasonName: m.seasonName = text(v); break;
        case Key::ParentIndexNumber: m.parentIndexNumber = optWhole(v); break;
        case Key::IndexNumber: m.indexNumber = optWhole(v); break;
        // Several keys decide one flag; each is judged on its last value after the walk.
        case Key::ImageTags: imageValues[0] = v; break;
        case Key::BackdropImageTags: imageValues[1] = v; break;
        case Key::PrimaryImageTag: imageValues[2] = v; break;
        case Key::ThumbImageTag: imageValues[3] = v; break;
        case Key::ParentThumbImageTag: imageValues[4] = v; break;
        case Key::SeriesPrimaryImageTag: imageValues[5] = v; break;
        case Key::ParentId: m.parentId = optText(v); break;
        case Key::UserData: {
            if (absent(v))
                break;
            if (v.type() != element_type::OBJECT)
                throw Refused{};
            // Duplicate keys: the last one counts, as in a parsed document.
            std::optional<element> position, played, favorite;
            for (auto u : asObject(v)) {
                if (u.key == "PlaybackPositionTicks")
                    position = u.value;
                else if (u.key == "Played")
                    played = u.value;
                else if (u.key == "IsFavorite")
                    favorite = u.value;
            }
            const auto isTrue = [](const std::optional<element> &b) {
                // Only a JSON true sets a flag; 1 or "true" reads as false and does not refuse the
                // reply.
                return b && b->type() == element_type::BOOL && b->get_bool().value_unsafe();
            };
            // A missing or null position means 0, but a position of the wrong kind still refuses
            // the reply.
            m.playbackPositionTicks = position ? optWhole(*position).value_or(0) : 0;
            m.played = isTrue(played);
            m.isFavorite = isTrue(favorite);
            break;
        }
        case Key::People:
            if (absent(v))
                break;
            if (v.type() != element_type::ARRAY)
                throw Refused{};
            // Keeps a repeated list from adding its people to those of the first.
            m.people.clear();
            for (element p : asArray(v)) {
                if (p.type() != element_type::OBJECT)
                    throw Refused{};
                // People are read by the shared MediaPerson reader, which takes a QJsonObject, so
                // each one is converted first. What it throws is caught in readItemsReplyFast.
                m.people.append(MediaPerson::fromJson(toQt(p).toObject()));
            }
            break;
        }
    }
    // An empty "ImageTags" object does not count as an image, and a value that is neither an
    // object nor null refuses the reply.
    if (const auto &tags = imageValues[0]; tags && !absent(*tags)) {
        if (tags->type() != element_type::OBJECT)
            throw Refused{};
        const auto o = asObject(*tags);
        if (o.begin() != o.end())
            m.hasImage = true;
    }
    if (const auto &tags = imageValues[1]; tags && !absent(*tags)) {
        if (tags->type() != element_type::ARRAY)
            throw Refused{};
        if (asArray(*tags).size() > 0)
            m.hasImage = true;
    }
    // Slots 2 to 5 hold the single tags, where any text that is not blank is enough. The checks
    // only ever set the flag, so their order does not matter.
    for (int i = 2; i < 6; ++i)
        if (imageValues[i] && hasText(*imageValues[i]))
            m.hasImage = true;
    // Chosen after the walk because a key of higher priority may come later in the object.
    if (const auto g = firstPresent(genreValues))
        m.genres = nameList(*g);
    if (const auto t = firstPresent(tagValues))
        m.tags = nameList(*t);
    return m;
}
} // namespace

std::optional<PagedResult<MediaItem>> readItemsReplyFast(const QByteArray &utf8)
{
    // A byte-order mark is left to the document path, whose acceptance of it is the reference.
    if (utf8.startsWith("\xEF\xBB\xBF"))
        return std::nullopt;
    // The parser's buffers are kept between replies: allocating them afresh costs more in page
    // faults than the parse itself. Buffers grown by an unusually large reply are let go after it.
    constexpr size_t keptCapacity = 128 * 1024 * 1024;
    // One parser per thread, because a parser holds one document at a time: the next parse on the
    // same thread invalidates every element of this one.
    thread_local simdjson::dom::parser parser;
    struct Trim
    {
        // Runs on every way out below, early returns and exceptions included. By then the page
        // holds copies, so dropping the buffers leaves nothing dangling.
        ~Trim()
        {
            // Capacity is the document size in bytes the parser is ready for; the limit is
            // 134217728 bytes.
            if (parser.capacity() > keptCapacity)
                parser = simdjson::dom::parser();
        }
    } trim;
    element root;
    // With its default arguments parse copies the text into a padded buffer, so the byte array
    // needs no spare bytes at its end.
    if (parser.parse(utf8.constData(), size_t(utf8.size())).get(root) != simdjson::SUCCESS)
        return std::nullopt;
    if (root.type() != element_type::OBJECT)
        return std::nullopt;
    try {
        // Collected first and read after the loop, so the last duplicate counts and
        // "TotalRecordCount" may stand before or after "Items".
        std::optional<element> items, total;
        for (auto field : asObject(root)) {
            if (field.key == "Items")
                items = field.value;
            else if (field.key == "TotalRecordCount")
                total = field.value;
        }
        PagedResult<MediaItem> page;
        // A missing or null list gives an empty page, not a failure.
        if (items && !absent(*items)) {
            if (items->type() != element_type::ARRAY)
                return std::nullopt;
            const auto list = asArray(*items);
            // simdjson caps the size it reports for very long arrays, which is harmless here
            // because it only sizes the reservation.
            page.items.reserve(qsizetype(list.size()));
            for (element item : list)
                page.items.append(readItem(item));
        }
        const std::optional<qint64> count = total ? optWhole(*total) : std::nullopt;
        // Without a total, the number of items read is used: 20 items and no "TotalRecordCount"
        // give 20.
        page.totalRecordCount = count.value_or(page.items.size());
        return page;
    } catch (const Refused &) {
        // Refused does not derive from std::exception, so it needs a handler of its own.
        return std::nullopt;
    } catch (const std::exception &) {
        // MediaPerson's strict readers: the document path names the fault.
        return std::nullopt;
    }
}

} // namespace tavimo
