/*
 * Turns loosely typed JSON property values into plain C++ values for drawing a plugin schema. A
 * value of the wrong kind never fails: it gives no value, an empty text, a fallback or a default.
 * The number reader underlies the padding and column readers, so texts such as "12" count as
 * numbers there too. Icon names go through three steps in order: normalise the name, look up its
 * icon, then look up the font's name for that icon.
 */
#include "app/pages/plugins/plugin_schema_values.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace tavimo::plugin_schema {

std::optional<double> readNumber(const QJsonValue &value)
{
    if (value.isDouble()) {
        const double d = value.toDouble();
        return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
    }
    if (value.isString()) {
        bool ok = false;
        const double d = value.toString().trimmed().toDouble(&ok);
        // Texts such as "inf" or "nan" parse successfully, so the finite check is needed here as
        // well to keep them out of layout sums.
        if (ok && std::isfinite(d))
            return d;
    }
    return std::nullopt;
}

QString readText(const QJsonValue &value)
{
    return value.isString() ? value.toString().trimmed() : QString();
}

QString readText(const QJsonObject &props, QStringView key, const QString &fallback)
{
    // A present but blank text gives an empty string, not the fallback; only an absent or non-text
    // value does that.
    const QJsonValue v = props.value(key);
    return v.isString() ? v.toString().trimmed() : fallback;
}

bool readFlag(const QJsonObject &props, QStringView key, bool fallback)
{
    // Only a JSON boolean counts: the text "true" or the number 1 gives the fallback.
    const QJsonValue v = props.value(key);
    return v.isBool() ? v.toBool() : fallback;
}

std::optional<QMarginsF> parsePadding(const QJsonValue &value)
{
    if (value.isDouble()) {
        const double d = value.toDouble();
        return QMarginsF(d, d, d, d);
    }
    if (value.isArray()) {
        const QJsonArray a = value.toArray();
        if (a.size() != 4)
            return std::nullopt;
        // An unreadable entry counts as 0 and leaves the others in force: [8, "4", null, 2] gives
        // left 8, top 4, right 0, bottom 2.
        const auto at = [&](int i) { return readNumber(a.at(i)).value_or(0); };
        return QMarginsF(at(0), at(1), at(2), at(3));
    }
    if (value.isObject()) {
        const QJsonObject o = value.toObject();
        const auto side = [&](QStringView key) { return readNumber(o.value(key)).value_or(0); };
        return QMarginsF(side(u"left"), side(u"top"), side(u"right"), side(u"bottom"));
    }
    return std::nullopt;
}

std::optional<QJsonObject> readEvent(const QJsonValue &value)
{
    // An object passes through unchecked, even an empty one or one without a name.
    if (value.isObject())
        return value.toObject();
    if (value.isString()) {
        const QString name = value.toString().trimmed();
        if (!name.isEmpty())
            return QJsonObject{{QStringLiteral("name"), name}};
    }
    return std::nullopt;
}

int gridColumns(const QJsonValue &value)
{
    const std::optional<double> n = readNumber(value);
    if (!n)
        return 1;
    // Clamping comes before the cast, so a huge number cannot overflow int. 2.5 rounds to 3, 0
    // becomes 1 and 9 becomes 6.
    return int(std::clamp(std::round(*n), 1.0, 6.0));
}

double gridCellWidth(double available, int columns, double gap)
{
    // Gaps lie only between cells: 320 wide with 3 columns and gap 10 gives (320 - 20) / 3 = 100.
    // Columns must be at least 1, which gridColumns ensures; a width smaller than the gaps gives
    // 0.
    return std::max(0.0, (available - (columns - 1) * gap) / columns);
}

QString normalizeIconName(const QString &name)
{
    QString out;
    // Dropping separators lets spellings meet in one table key: "Arrow_Back" and "arrow-back" both
    // become "arrowback".
    for (const QChar c : name.trimmed().toLower())
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))
            out.append(c);
    return out;
}

namespace {

struct IconEntry
{
    QStringView name;
    QStringView icon;
    QStringView fontName; // the icon font's ligature that draws it
};

constexpr IconEntry iconTable[] = {
    {u"add", u"add", u"add"},
    {u"arrowback", u"arrow_back", u"arrow_back"},
    {u"arrowforward", u"arrow_forward", u"arrow_forward"},
    {u"calendar", u"calendar_today_outlined", u"calendar_today"},
    {u"check", u"check", u"check"},
    {u"chevronleft", u"chevron_left", u"chevron_left"},
    {u"chevronright", u"chevron_right", u"chevron_right"},
    {u"close", u"close", u"close"},
    {u"delete", u"delete_outlined", u"delete"},
    {u"download", u"download_outlined", u"file_download"},
    {u"favorite", u"favorite_border_outlined", u"favorite_border"},
    {u"filter", u"filter_list", u"filter_list"},
    {u"home", u"home_outlined", u"home"},
    {u"info", u"info_outline", u"info_outline"},
    {u"link", u"link", u"link"},
    {u"menu", u"menu", u"menu"},
    {u"more", u"keyboard_control", u"keyboard_control"},
    {u"movie", u"movie_outlined", u"movie"},
    {u"open", u"open_in_new", u"open_in_new"},
    {u"pause", u"pause", u"pause"},
    {u"person", u"person_outline", u"person_outline"},
    {u"play", u"play_arrow", u"play_arrow"},
    {u"refresh", u"refresh", u"refresh"},
    {u"search", u"search", u"search"},
    {u"settings", u"settings_outlined", u"settings"},
    {u"share", u"share_outlined", u"share"},
    {u"star", u"star_border_outlined", u"star_border"},
    {u"tv", u"live_tv_outlined", u"live_tv"},
    {u"upload", u"upload_outlined", u"file_upload"},
};

constexpr QStringView extensionIcon = u"extension_outlined";

} // namespace

QString iconFor(const QString &normalizedName)
{
    // The match is exact, so the name must already be normalised.
    for (const IconEntry &e : iconTable)
        if (e.name == normalizedName)
            return e.icon.toString();
    return extensionIcon.toString();
}

QString iconFontName(const QString &icon)
{
    // Searches by the icon that iconFor returned, not by the plugin's name: "play" must first
    // become "play_arrow". The extension icon has no row and so reaches the final return.
    for (const IconEntry &e : iconTable)
        if (e.icon == icon)
            return e.fontName.toString();
    return QStringLiteral("extension");
}

} // namespace tavimo::plugin_schema
