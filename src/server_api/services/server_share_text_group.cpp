/*
 * Serialises one share text group: its password beside an array of the lines' own JSON, in list
 * order.
 */
#include "server_api/services/server_share_text_group.h"

#include <QJsonArray>

namespace tavimo {

QJsonObject ServerShareTextGroup::toJson() const
{
    QJsonArray array;
    for (const ServerShareTextLine &line : lines)
        array.append(line.toJson());
    return QJsonObject{{QStringLiteral("password"), password}, {QStringLiteral("lines"), array}};
}

} // namespace tavimo
