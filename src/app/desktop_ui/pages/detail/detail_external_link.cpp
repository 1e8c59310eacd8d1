/*
 * Turns the provider ids of a media item into web addresses for three fixed link buttons. build()
 * looks up each id through providerId(), decides between series and film paths, and leaves the
 * address empty where no usable id exists.
 */
#include "app/desktop_ui/pages/detail/detail_external_link.h"

#include <QUrl>

namespace tavimo {

namespace {

// A slash in an id is escaped too, so "a/b" becomes "a%2Fb" and stays one segment.
QString segment(const QString &id) { return QString::fromLatin1(QUrl::toPercentEncoding(id)); }

} // namespace

QString DetailExternalLink::providerId(const MediaItem &item, const QStringList &keys)
{
    // Walks the item's ids, not the keys, so the item's own order decides when several keys match.
    for (auto it = item.providerIds.cbegin(); it != item.providerIds.cend(); ++it) {
        if (!keys.contains(it.key().toLower()))
            continue;
        const QString value = it.value().trimmed();
        if (!value.isEmpty())
            return value;
    }
    return {};
}

QList<DetailExternalLink> DetailExternalLink::build(const MediaItem &item)
{
    const QString type = item.type.trimmed().toLower();
    // A non-blank series id is enough to count as a series, whatever the type says.
    const bool seriesLike = type == u"series" || type == u"season" || type == u"episode"
                            || !item.seriesId.value_or(QString()).trimmed().isEmpty();
    const QString imdb = providerId(item, {u"imdb"_qs});
    const QString trakt = providerId(item, {u"trakt"_qs});
    const QString tmdb = providerId(item, {u"tmdb"_qs});
    const QString imdbSite = u"https://www.imdb.com"_qs;
    const QString traktSite = u"https://trakt.tv"_qs;
    const QString tmdbSite = u"https://www.themoviedb.org"_qs;

    // Trakt's own id leads straight to a page. Without it a search by IMDb id is used, then one by
    // TMDB id, so this link can work with no Trakt id at all.
    QString traktUrl;
    if (!trakt.isEmpty())
        traktUrl = traktSite + (seriesLike ? u"/shows/"_qs : u"/movies/"_qs) + segment(trakt);
    else if (!imdb.isEmpty())
        traktUrl = traktSite + u"/search/imdb/"_qs + segment(imdb);
    else if (!tmdb.isEmpty())
        traktUrl = traktSite + u"/search/tmdb/"_qs + segment(tmdb);

    return {
        {u"IMDb"_qs, imdb.isEmpty() ? QString() : imdbSite + u"/title/"_qs + segment(imdb),
         u"assets/images/imdb.png"_qs},
        {u"Trakt"_qs, traktUrl, u"assets/images/trakt.png"_qs},
        {u"TMDB"_qs,
         tmdb.isEmpty() ? QString() : tmdbSite + (seriesLike ? u"/tv/"_qs : u"/movie/"_qs) + segment(tmdb),
         u"assets/images/TMDB.png"_qs},
    };
}

} // namespace tavimo
