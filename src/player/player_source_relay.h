#pragma once

#include "player/mpv_player.h"

#include <QCoroTask>
#include <QString>

namespace tavimo {

// The address a player opens and the header fields it may send there itself.
struct PlayerSourceAddress
{
    QString source;
    PlayerHeaders headers;
};

// mpv repeats its header fields on every redirect and on every address a playlist or manifest
// names, whatever the host. A network source with credential headers is therefore handed over as
// a loopback relay address without headers: the relay adds them on the source's origin only.
// With `hideAddress` (a command line, which other local processes read) a source whose address
// carries a query goes through the relay too, so the address handed over holds no secret.
// Throws AppError when the relay cannot listen or a manifest's address does not answer.
QCoro::Task<PlayerSourceAddress> relayPlayerSource(QString source, PlayerHeaders headers, bool hideAddress);

} // namespace tavimo
