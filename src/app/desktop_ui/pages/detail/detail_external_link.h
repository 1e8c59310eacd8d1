#pragma once

#include "server_api/services/media_item.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace tavimo {

// One provider button of the detail page; an empty url leaves the button disabled.
struct DetailExternalLink
{
    QString label;
    QString url;
    QString iconAsset;

    // IMDb, Trakt, TMDB, always all three. Provider ids are percent-encoded as path segments so a
    // server-sent id can never change the path or the host.
    static QList<DetailExternalLink> build(const MediaItem &item);
    // The first non-blank id under any of the keys (lower case), matched in any case.
    static QString providerId(const MediaItem &item, const QStringList &keys);
};

} // namespace tavimo
