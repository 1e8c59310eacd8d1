/*
 * Picks what the player opens: a URL that is not blank wins and the path stays beside it. Only
 * with a blank URL does a path holding an http or https address with a host move, trimmed, into
 * the URL.
 */
#include "player/player_source.h"

#include <QUrl>

namespace tavimo {

PlayerSource PlayerSource::choose(const std::optional<QString> &filePath, const std::optional<QString> &url)
{
    PlayerSource source{url.value_or(QString()), filePath.value_or(QString())};
    if (source.url.trimmed().isEmpty() && !source.path.trimmed().isEmpty()) {
        const QString trimmed = source.path.trimmed();
        const QUrl parsed(trimmed);
        const QString scheme = parsed.scheme().toLower();
        if (parsed.isValid() && (scheme == u"http" || scheme == u"https") && !parsed.host().isEmpty()) {
            source.url = trimmed;
            source.path.clear();
        }
    }
    return source;
}

} // namespace tavimo
