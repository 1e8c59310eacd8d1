#pragma once

#include "server_api/services/server_share_text_line.h"

#include <QJsonObject>
#include <QList>
#include <QString>

namespace tavimo {

// The addresses that share one password in a share text.
struct ServerShareTextGroup
{
    QString password; // empty when the text gave none
    QList<ServerShareTextLine> lines;

    QJsonObject toJson() const;
    bool operator==(const ServerShareTextGroup &other) const = default;
};

} // namespace tavimo
