/*
 * Turns the page's sort and filter choices, and its cache of genres and years, into compact JSON
 * text and back, and builds the text keys that go with them. Both decoders first need a JSON
 * object; anything else gives no value at all. After that the filter decoder is strict about
 * numbers, while the cache decoder also takes numbers written as text. A cache update is merged
 * member by member into the stored text, so a partial update keeps what it doesn't mention. The
 * two freshness checks work on plain millisecond times given by the caller and hold no state.
 */
#include "app/pages/library/library_items_prefs.h"

#include "core/ordered_json_object.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <climits>
#include <cmath>

namespace tavimo {

namespace {

QString serverPart(const std::optional<QString> &serverId)
{
    // Without a server id the key keeps the same number of parts, with a fixed word in that place.
    return serverId ? *serverId : u"none"_qs;
}

QJsonValue numberOrNull(std::optional<double> v)
{
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

QJsonValue intOrNull(std::optional<int> v)
{
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

// The object a stored text holds; none for a blank text or anything but an object.
std::optional<QJsonObject> storedObject(const QString &text)
{
    if (text.trimmed().isEmpty())
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isObject())
        return std::nullopt;
    return doc.object();
}

// A JSON value's text form: strings as they are, numbers and booleans as written.
QString textForm(const QJsonValue &v)
{
    if (v.isString())
        return v.toString();
    if (v.isDouble()) {
        const double d = v.toDouble();
        // Whole numbers are written without a fraction or exponent, so 2020.0 becomes "2020". The
        // limit stays below 2^53, where a double still holds each integer exactly and the cast
        // can't overflow.
        if (std::floor(d) == d && std::abs(d) < 9e15)
            return QString::number(qint64(d));
        // Seventeen significant digits are enough for the text to parse back to the same double.
        return QString::number(d, 'g', 17);
    }
    if (v.isBool())
        return v.toBool() ? u"true"_qs : u"false"_qs;
    // A JSON document holds only an array or object at its top, so the value is wrapped in an
    // array and the two brackets are cut off again: [null] gives "null".
    return QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

std::optional<qint64> integralNumber(const QJsonValue &v)
{
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    // Fractions and values beyond the exact range of a double are refused rather than rounded: 7.0
    // gives 7, 7.5 gives nothing.
    if (std::floor(d) != d || std::abs(d) > 9e15)
        return std::nullopt;
    return qint64(d);
}

// An integer, or a text that parses as one.
std::optional<qint64> looseInt(const QJsonValue &v)
{
    if (const auto n = integralNumber(v))
        return n;
    if (v.isString()) {
        bool ok = false;
        const qint64 n = v.toString().trimmed().toLongLong(&ok);
        if (ok)
            return n;
    }
    return std::nullopt;
}

// A member that must be a number when present; false for the wrong type.
bool readNumber(const QJsonObject &o, const QString &key, std::optional<double> &out)
{
    const QJsonValue v = o.value(key);
    // A missing or null member is a success that clears the output, so false is left to mean a
    // wrong type only.
    if (v.isUndefined() || v.isNull()) {
        out.reset();
        return true;
    }
    if (!v.isDouble())
        return false;
    out = v.toDouble();
    return true;
}

bool readInt(const QJsonObject &o, const QString &key, std::optional<int> &out)
{
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull()) {
        out.reset();
        return true;
    }
    const auto n = integralNumber(v);
    // The range is checked before narrowing to int: 3000000000 is integral but returns false
    // instead of wrapping.
    if (!n || *n < INT_MIN || *n > INT_MAX)
        return false;
    out = int(*n);
    return true;
}

std::optional<QString> optionalText(const QJsonValue &v)
{
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    return textForm(v);
}

} // namespace

QString libraryItemsPrefsKey(const std::optional<QString> &serverId, const QString &parentId)
{
    // Server "s1" and parent "42" give "libraryItemsPrefs_v1:s1:42", so each library on each
    // server has its own choices. Changing this format orphans texts stored under the old keys.
    return u"libraryItemsPrefs_v1:" + serverPart(serverId) + u':' + parentId;
}

QString libraryGenresCacheKey(const std::optional<QString> &serverId, const QString &parentId,
                              const QString &itemTypes)
{
    return libraryGenresCachePrefix + serverPart(serverId) + u':' + parentId + u':' + itemTypes;
}

QString libraryServerGenresKey(const std::optional<QString> &serverId, const QString &parentId,
                               const QString &itemTypes)
{
    // As JSON, the three parts stay apart even when one of them contains a colon.
    OrderedJsonObject o;
    o.insert(u"serverId"_qs, serverPart(serverId));
    o.insert(u"parentId"_qs, parentId);
    o.insert(u"types"_qs, itemTypes);
    return o.toCompactJson();
}

QString encodeLibraryItemsPrefs(const LibraryItemsFilters &f)
{
    OrderedJsonObject o;
    o.insert(u"sortBy"_qs, serverKey(f.sortBy));
    o.insert(u"sortOrder"_qs, serverKey(f.sortOrder));
    // An unset number is written as null, which readNumber and readInt turn back into unset.
    o.insert(u"minRating"_qs, numberOrNull(f.minRating));
    o.insert(u"maxRating"_qs, numberOrNull(f.maxRating));
    o.insert(u"selectedYear"_qs, intOrNull(f.selectedYear));
    o.insert(u"yearFrom"_qs, intOrNull(f.yearFrom));
    o.insert(u"yearTo"_qs, intOrNull(f.yearTo));
    o.insert(u"selectedGenres"_qs, QJsonArray::fromStringList(f.selectedGenres));
    o.insert(u"seriesStatus"_qs, toId(f.seriesStatus));
    o.insert(u"played"_qs, toId(f.played));
    o.insert(u"favorite"_qs, toId(f.favorite));
    OrderedJsonObject custom;
    for (auto it = f.customPrefixSelections.begin(); it != f.customPrefixSelections.end(); ++it) {
        // Entries with a blank key or value are dropped. The value is written trimmed, but the key
        // goes out as it is.
        const QString value = it.value().value_or(QString()).trimmed();
        if (!it.key().trimmed().isEmpty() && !value.isEmpty())
            custom.insert(it.key(), value);
    }
    if (!custom.isEmpty())
        o.insert(u"customPrefixSelections"_qs, custom);
    return o.toCompactJson();
}

std::optional<LibraryItemsFilters> decodeLibraryItemsPrefs(const QString &text, const LibraryItemsFilters &current)
{
    const std::optional<QJsonObject> stored = storedObject(text);
    if (!stored)
        return std::nullopt;
    const QJsonObject &o = *stored;
    LibraryItemsFilters f;
    // Only the two sort members fall back to the current choices; the other filters don't look at
    // them.
    f.sortBy = parseSortBy(optionalText(o.value(u"sortBy"))).value_or(current.sortBy);
    f.sortOrder = parseSortOrder(optionalText(o.value(u"sortOrder"))).value_or(current.sortOrder);
    // One member of the wrong type rejects the whole text: "minRating": "7" returns nothing,
    // because text isn't accepted here.
    if (!readNumber(o, u"minRating"_qs, f.minRating) || !readNumber(o, u"maxRating"_qs, f.maxRating)
        || !readInt(o, u"selectedYear"_qs, f.selectedYear) || !readInt(o, u"yearFrom"_qs, f.yearFrom)
        || !readInt(o, u"yearTo"_qs, f.yearTo))
        return std::nullopt;
    if (const QJsonValue genres = o.value(u"selectedGenres"); genres.isArray()) {
        for (const QJsonValue &g : genres.toArray()) {
            // Without this skip, textForm would turn a null into a genre called "null".
            if (g.isNull())
                continue;
            const QString t = textForm(g).trimmed();
            // Compared after trimming and in stored order, so ["Drama", " Drama ", 5] becomes
            // Drama, 5.
            if (!t.isEmpty() && !f.selectedGenres.contains(t))
                f.selectedGenres.append(t);
        }
    }
    f.seriesStatus = seriesStatusFromId(textForm(o.value(u"seriesStatus")));
    f.played = playedFromId(textForm(o.value(u"played")));
    f.favorite = favoriteFromId(textForm(o.value(u"favorite")));
    if (const QJsonValue custom = o.value(u"customPrefixSelections"); custom.isObject()) {
        const QJsonObject c = custom.toObject();
        // A null value keeps its key with no selection; encodeLibraryItemsPrefs later leaves such
        // an entry out.
        for (auto it = c.begin(); it != c.end(); ++it)
            f.customPrefixSelections.insert(it.key(), optionalText(it.value()));
    }
    return f;
}

std::optional<LibraryGenresCache> decodeLibraryGenresCache(const QString &text)
{
    const std::optional<QJsonObject> stored = storedObject(text);
    if (!stored)
        return std::nullopt;
    const QJsonObject &o = *stored;
    const QJsonValue genres = o.value(u"genres");
    const QJsonValue years = o.value(u"years");
    // One of the two arrays is enough. The other stays unset, which differs from an empty list
    // that was really stored.
    if (!genres.isArray() && !years.isArray())
        return std::nullopt;
    LibraryGenresCache c;
    if (genres.isArray()) {
        QStringList list;
        for (const QJsonValue &g : genres.toArray())
            if (!g.isNull())
                list.append(textForm(g));
        c.genres = uniqueSortedGenres(list);
    }
    if (years.isArray()) {
        QList<int> list;
        for (const QJsonValue &y : years.toArray()) {
            if (y.isNull())
                continue;
            const auto n = looseInt(y.isDouble() ? y : QJsonValue(textForm(y)));
            // Zero, negative and repeated years are dropped, and the upper bound makes the cast to
            // int lossless. With the sort below, ["1999", 2020, 0, 2020] ends as 2020, 1999.
            if (n && *n >= 1 && *n <= INT_MAX && !list.contains(int(*n)))
                list.append(int(*n));
        }
        std::sort(list.begin(), list.end(), std::greater<int>());
        c.years = list;
    }
    c.fetchedAt = looseInt(o.value(u"fetchedAt"));
    c.libraryTotal = looseInt(o.value(u"libraryTotal"));
    c.librarySignatureAt = looseInt(o.value(u"librarySignatureAt"));
    c.yearsFetchedAt = looseInt(o.value(u"yearsFetchedAt"));
    // Years stored without a time of their own take the general fetch time, so isYearsCacheFresh
    // can still judge them. This must come after both times are read.
    if (!c.yearsFetchedAt && c.years && !c.years->isEmpty())
        c.yearsFetchedAt = c.fetchedAt;
    if (const auto latest = optionalText(o.value(u"libraryLatestItemId")))
        c.libraryLatestItemId = latest->trimmed();
    return c;
}

QString mergeLibraryGenresCache(const QString &stored, const LibraryGenresCache &u)
{
    // Stored text that isn't a JSON object counts as empty, so the result then holds just the
    // update.
    QJsonObject old;
    if (const QJsonDocument doc = QJsonDocument::fromJson(stored.toUtf8()); doc.isObject())
        old = doc.object();
    QJsonObject values;
    for (auto it = old.begin(); it != old.end(); ++it)
        if (!it.key().trimmed().isEmpty())
            values.insert(it.key(), it.value());
    // Only members set in the update replace stored ones. A set but empty list does replace, and
    // is written as [].
    if (u.genres)
        values.insert(u"genres"_qs, QJsonArray::fromStringList(*u.genres));
    if (u.years) {
        QJsonArray a;
        for (int y : *u.years)
            a.append(y);
        values.insert(u"years"_qs, a);
    }
    if (u.fetchedAt)
        values.insert(u"fetchedAt"_qs, QJsonValue(qint64(*u.fetchedAt)));
    if (u.yearsFetchedAt)
        values.insert(u"yearsFetchedAt"_qs, QJsonValue(qint64(*u.yearsFetchedAt)));
    if (u.libraryTotal)
        values.insert(u"libraryTotal"_qs, QJsonValue(qint64(*u.libraryTotal)));
    if (u.libraryLatestItemId)
        values.insert(u"libraryLatestItemId"_qs, *u.libraryLatestItemId);
    if (u.librarySignatureAt)
        values.insert(u"librarySignatureAt"_qs, QJsonValue(qint64(*u.librarySignatureAt)));
    // The members this page writes go out in their fixed order; others follow.
    static const QStringList known{u"genres"_qs,       u"years"_qs,        u"fetchedAt"_qs,
                                   u"yearsFetchedAt"_qs, u"libraryTotal"_qs, u"libraryLatestItemId"_qs,
                                   u"librarySignatureAt"_qs};
    OrderedJsonObject out;
    for (const QString &key : known)
        if (values.contains(key))
            out.insert(key, values.value(key));
    // Members not known here are carried over, so an update doesn't discard them.
    for (auto it = values.begin(); it != values.end(); ++it)
        if (!known.contains(it.key()))
            out.insert(it.key(), it.value());
    return out.toCompactJson();
}

bool isGenresCacheFresh(std::optional<qint64> fetchedAtMs, bool hasYears, qint64 nowMs)
{
    // A missing, zero or negative time counts as not fetched, and without years the cache is stale
    // however recent it is.
    if (!fetchedAtMs || *fetchedAtMs <= 0 || !hasYears)
        return false;
    const qint64 age = nowMs - *fetchedAtMs;
    // A fetch time ahead of the clock is stale too: fetched at 1000 with now at 900 gives -100. An
    // age exactly equal to the limit is still fresh.
    return age >= 0 && age <= genresCacheTtlMs;
}

bool isYearsCacheFresh(std::optional<qint64> yearsFetchedAtMs, qint64 nowMs)
{
    // Years are judged by their own time and limit, apart from the genres, with the same treatment
    // of unset and future times.
    if (!yearsFetchedAtMs || *yearsFetchedAtMs <= 0)
        return false;
    const qint64 age = nowMs - *yearsFetchedAtMs;
    return age >= 0 && age <= yearsCacheTtlMs;
}

} // namespace tavimo
