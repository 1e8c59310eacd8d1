/*
 * Translates a page's playback options into libmpv option texts and the buffer sizes that go with
 * them. The sizes are settled first, since the cache options print them; the rest depends on
 * whether the source is a network one, whether it is cached on disk and which dynamic range mode
 * is set.
 */
#include "player/player_option_list.h"

#include "player/mpv_http_proxy.h"
#include "player/player_init_options.h"
#include "player/player_source.h"
#include "prefs/playback_buffer_split.h"

#include <algorithm>

namespace tavimo {

PlayerOptionList PlayerOptionList::build(const PlayerInitOptions &init, const PlayerSource &source,
                                         const QString &cacheDirectory)
{
    const bool network = source.isNetwork();
    const bool diskCache = network && init.unlimitedStreamCache;
    // Sizes outside the range are pulled to its ends: 100 becomes 200 and 4096 becomes 2048.
    const int totalMb = std::clamp(init.cacheSizeMb, 200, 2048);
    const PlaybackBufferSplit split = PlaybackBufferSplit::from(totalMb, init.backRatio);

    PlayerOptionList out;
    out.totalBytes = split.totalBytes;
    // With the disk cache the limit is the stream's own size when known, so the whole stream fits.
    if (diskCache)
        out.maxBytes = init.streamSizeBytes && *init.streamSizeBytes >= 1 ? *init.streamSizeBytes : unlimitedMaxBytes;
    else
        out.maxBytes = split.totalBytes;
    // On disk, everything already played may stay for seeking back; in memory the back part cannot
    // exceed the total.
    out.backBytes = diskCache ? out.maxBytes : std::clamp<qint64>(split.backBytes, 0, out.maxBytes);

    QStringList &o = out.options;
    o << (init.allowBadCertificates ? u"tls-verify=no"_qs : u"tls-verify=yes"_qs);
    o << u"embeddedfonts=yes"_qs << u"sub-ass-vsfilter-aspect-compat=yes"_qs << u"sub-ass-vsfilter-blur-compat=yes"_qs;
    const QString proxy = init.httpProxy.value_or(QString()).trimmed();
    if (network && !proxy.isEmpty())
        o << u"http-proxy=" + mpvHttpProxyValue(proxy);
    if (init.dolbyVisionMode || init.hdrMode)
        o << u"target-colorspace-hint=yes"_qs;
    if (init.hdrMode)
        o << u"tone-mapping=bt.2390"_qs << u"hdr-compute-peak=yes"_qs;
    if (diskCache)
        o << u"cache-on-disk=yes"_qs << u"cache-dir=" + cacheDirectory;
    else if (network)
        o << u"cache-on-disk=no"_qs;
    if (network)
        o << u"demuxer-max-bytes=" + QString::number(out.maxBytes);
    // Also set for local files, which get no forward limit here.
    o << u"demuxer-max-back-bytes=" + QString::number(out.backBytes);
#ifdef Q_OS_WIN
    // The D3D11 context exists only on Windows.
    if (!init.dolbyVisionMode)
        o << u"gpu-context=d3d11"_qs;
#endif
    return out;
}

} // namespace tavimo
