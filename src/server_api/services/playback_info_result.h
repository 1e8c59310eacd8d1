#pragma once

#include <QJsonArray>
#include <QString>

namespace tavimo {

struct PlaybackInfoResult
{
    QString playSessionId;
    QString id;              // the first media source's id, else the item id
    QJsonArray mediaSources; // the server's objects as decoded
};

} // namespace tavimo
