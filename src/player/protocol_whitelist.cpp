/*
 * Picks the list of protocols the player may open, by whether the source is on the network.
 */
#include "player/protocol_whitelist.h"

namespace tavimo {

const QStringList &playerProtocolWhitelist(bool networkSource)
{
    static const QStringList network = {u"udp"_qs,    u"rtp"_qs,  u"tcp"_qs,   u"tls"_qs,   u"http"_qs, u"https"_qs,
                                        u"crypto"_qs, u"rtmp"_qs, u"rtmps"_qs, u"rtsp"_qs, u"ftp"_qs};
    static const QStringList local = {u"udp"_qs,     u"rtp"_qs,    u"tcp"_qs,  u"tls"_qs,   u"http"_qs,
                                      u"https"_qs,   u"crypto"_qs, u"data"_qs, u"file"_qs,  u"fd"_qs,
                                      u"content"_qs, u"rtmp"_qs,   u"rtmps"_qs, u"rtsp"_qs, u"ftp"_qs};
    // Only the local list adds data, file, fd and content. Both lists are function statics, so the
    // returned reference stays valid after the call.
    return networkSource ? network : local;
}

} // namespace tavimo
