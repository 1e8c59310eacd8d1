/*
 * Turns the JSON answers of the danmaku API into plain structs and checks the type of known keys
 * on the way. The fromJson functions read keys through typed(), which tells an absent or null key
 * from one of the wrong type, and pass the result to integerOf or stringOf for the default. A
 * wrongly typed key throws and abandons the whole answer, while list elements that are not objects
 * are skipped.
 */
#include "player/danmaku/dandanplay_api_models.h"

#include "core/errors.h"

#include <algorithm>
#include <limits>
#include <QJsonArray>
#include <QJsonValue>

#include <cmath>

namespace tavimo {
namespace {

enum class Kind { Bool, Number, String, List };

QString kindName(Kind kind)
{
    switch (kind) {
    case Kind::Bool:
        return QStringLiteral("a boolean");
    case Kind::Number:
        return QStringLiteral("a number");
    case Kind::String:
        return QStringLiteral("a string");
    case Kind::List:
        // Leaves the switch for the return below it, so the function ends in a string on every
        // path.
        break;
    }
    return QStringLiteral("a list");
}

// The value of a key when present and not null, checked against the expected kind.
std::optional<QJsonValue> typed(const QJsonObject &json, QLatin1StringView key, Kind kind)
{
    const QJsonValue value = json.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    const bool ok = (kind == Kind::Bool && value.isBool()) || (kind == Kind::Number && value.isDouble())
                    || (kind == Kind::String && value.isString()) || (kind == Kind::List && value.isArray());
    if (!ok)
        throw FormatError(QStringLiteral("Danmaku API field \"%1\" is not %2.").arg(key, kindName(kind)));
    return value;
}

// A number that does not fit 64 bits reads as 0, which no id or code takes.
qint64 integerOf(const std::optional<QJsonValue> &value)
{
    if (!value)
        return 0;
    const double d = std::trunc(value->toDouble());
    // Casting a double outside the range of qint64 is undefined, so the bound sits just under 2^63
    // (about 9.22e18). The fraction is already gone here: 12.9 reads as 12.
    if (!std::isfinite(d) || std::abs(d) >= 9.2e18)
        return 0;
    return static_cast<qint64>(d);
}

QString stringOf(const std::optional<QJsonValue> &value)
{
    return value ? value->toString() : QString();
}

} // namespace

DandanplayMatchResult DandanplayMatchResult::fromJson(const QJsonObject &json)
{
    // The results are dropped on purpose: these calls only check types, so an animeId sent as text
    // throws although the struct does not keep it.
    typed(json, QLatin1StringView("animeId"), Kind::Number);
    typed(json, QLatin1StringView("imageUrl"), Kind::String);
    DandanplayMatchResult r;
    r.episodeId = integerOf(typed(json, QLatin1StringView("episodeId"), Kind::Number));
    r.animeTitle = stringOf(typed(json, QLatin1StringView("animeTitle"), Kind::String));
    r.episodeTitle = stringOf(typed(json, QLatin1StringView("episodeTitle"), Kind::String));
    const auto shift = typed(json, QLatin1StringView("shift"), Kind::Number);
    r.shift = shift ? shift->toDouble() : 0.0;
    return r;
}

DandanplayMatchResponse DandanplayMatchResponse::fromJson(const QJsonObject &json)
{
    typed(json, QLatin1StringView("errorMessage"), Kind::String);
    typed(json, QLatin1StringView("isMatched"), Kind::Bool);
    DandanplayMatchResponse r;
    const auto success = typed(json, QLatin1StringView("success"), Kind::Bool);
    r.success = success ? success->toBool() : true;
    // Clamped before narrowing, so 3000000000 becomes 2147483647 instead of wrapping to a negative
    // code.
    r.errorCode = static_cast<int>(std::clamp<qint64>(integerOf(typed(json, QLatin1StringView("errorCode"), Kind::Number)),
                                                      std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    if (const auto matches = typed(json, QLatin1StringView("matches"), Kind::List)) {
        for (const QJsonValue &element : matches->toArray()) {
            if (!element.isObject())
                continue;
            DandanplayMatchResult match = DandanplayMatchResult::fromJson(element.toObject());
            // An absent, null or out-of-range episodeId was read as 0 and falls out here.
            if (match.episodeId > 0)
                r.matches.append(std::move(match));
        }
    }
    return r;
}

DandanplayCommentResponse DandanplayCommentResponse::fromJson(const QJsonObject &json)
{
    // Checked for its type only; the number of comments comes from the list itself.
    typed(json, QLatin1StringView("count"), Kind::Number);
    DandanplayCommentResponse r;
    if (const auto comments = typed(json, QLatin1StringView("comments"), Kind::List)) {
        const QJsonArray array = comments->toArray();
        r.comments.reserve(array.size());
        for (const QJsonValue &element : array) {
            if (element.isObject())
                r.comments.append(element.toObject());
        }
    }
    return r;
}

} // namespace tavimo
