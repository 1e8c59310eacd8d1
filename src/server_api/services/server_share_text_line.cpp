/*
 * Turns one candidate address into a JSON object whose three keys are present even when values are
 * empty.
 */
#include "server_api/services/server_share_text_line.h"

namespace tavimo {

QJsonObject ServerShareTextLine::toJson() const
{
    return QJsonObject{{QStringLiteral("name"), name},
                       {QStringLiteral("url"), url},
                       {QStringLiteral("selectedByDefault"), selectedByDefault}};
}

} // namespace tavimo
