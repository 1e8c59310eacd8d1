#pragma once

#include "server_api/services/server_share_text_group.h"

#include <QList>
#include <QString>

namespace tavimo {

// Turns server details pasted from chats and posts (password lines, port lines, addresses,
// bare hosts, labels) into groups of candidate addresses, one group per password.
class ServerShareTextParser
{
public:
    // Never fails; unrelated text gives an empty list.
    static QList<ServerShareTextGroup> parse(const QString &text);
};

} // namespace tavimo
