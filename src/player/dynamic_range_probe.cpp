/*
 * Decides whether an opened stream should be shown again in Dolby Vision or HDR mode. The checks
 * draw on video parameters, player properties and track descriptions, all read through the reader.
 * Parameters and tracks may not be known right after opening, so the two wait methods return at
 * once when there is something to judge and otherwise follow updates for up to the time limit. A
 * failure while waiting or reading a property counts as missing information. The Dolby Vision
 * check runs before the HDR one, which answers false for a Dolby Vision colour matrix.
 */
#include "player/dynamic_range_probe.h"

#include <QElapsedTimer>
#include <QRegularExpression>

namespace tavimo {

namespace {
QString lowered(const QVariantMap &map, const QString &key)
{
    return map.value(key).toString().trimmed().toLower();
}

bool hasSignal(const QVariantMap &params)
{
    static const QStringList keys = {u"colormatrix"_qs, u"colorlevels"_qs, u"primaries"_qs,
                                     u"gamma"_qs, u"pixelformat"_qs, u"hw-pixelformat"_qs};
    // One filled key is enough to treat the parameters as reported; a map whose listed values are
    // all blank counts as not yet known.
    for (const QString &k : keys)
        if (!params.value(k).toString().trimmed().isEmpty())
            return true;
    return false;
}

bool hasFileTrack(const QList<PlayerTrack> &tracks)
{
    for (const PlayerTrack &t : tracks)
        if (t.type == u"video" || t.type == u"audio" || t.type == u"sub")
            return true;
    return false;
}

std::chrono::milliseconds remaining(const QElapsedTimer &timer)
{
    // The clamp at zero ends the wait loops and keeps a negative timeout from being passed on.
    // After 1500 ms of the 2000 ms limit, 500 ms are left.
    return std::max(std::chrono::milliseconds(0), DynamicRangeProbe::waitLimit - std::chrono::milliseconds(timer.elapsed()));
}
} // namespace

QCoro::Task<QVariantMap> DynamicRangeProbe::waitForVideoParams()
{
    const QVariantMap first = m_reader.videoParams();
    if (hasSignal(first))
        co_return first;
    QElapsedTimer timer;
    timer.start();
    try {
        while (remaining(timer).count() > 0) {
            // All rounds share one time limit: an update at 800 ms that still carries no signal
            // leaves 1200 ms for the next wait.
            const bool updated = co_await m_reader.waitForVideoParamsUpdate(remaining(timer));
            if (!updated)
                break;
            QVariantMap current = m_reader.videoParams();
            if (hasSignal(current))
                co_return current;
        }
    } catch (...) {
    }
    // After a timeout or a failed wait the caller gets the first snapshot, so it must cope with a
    // map that says nothing.
    co_return first;
}

// Works like waitForVideoParams, but waits for a video, audio or subtitle track. After a timeout
// or a failed wait it returns the first list, which has none of these.
QCoro::Task<QList<PlayerTrack>> DynamicRangeProbe::waitForTracks()
{
    const QList<PlayerTrack> first = m_reader.tracks();
    if (hasFileTrack(first))
        co_return first;
    QElapsedTimer timer;
    timer.start();
    try {
        while (remaining(timer).count() > 0) {
            const bool updated = co_await m_reader.waitForTracksUpdate(remaining(timer));
            if (!updated)
                break;
            QList<PlayerTrack> current = m_reader.tracks();
            if (hasFileTrack(current))
                co_return current;
        }
    } catch (...) {
    }
    co_return first;
}

QCoro::Task<std::optional<QString>> DynamicRangeProbe::tryGetProperty(QString name)
{
    try {
        QCoro::Task<std::optional<QString>> reading = m_reader.property(name);
        const std::optional<QString> value = co_await std::move(reading);
        // Missing, blank and failing properties all become nullopt, so callers have a single case
        // to test and get trimmed text otherwise.
        if (!value || value->trimmed().isEmpty())
            co_return std::nullopt;
        co_return value->trimmed();
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<QString>> DynamicRangeProbe::readProfileText()
{
    const QString trackProperty = u"current-tracks/video/dolby-vision-profile"_qs;
    const QString paramsProperty = u"video-params/dolby-vision-profile"_qs;
    // The selected track's value takes precedence; the video parameters are asked only when it
    // gives no text.
    std::optional<QString> text = co_await tryGetProperty(trackProperty);
    if (!text)
        text = co_await tryGetProperty(paramsProperty);
    co_return text;
}

QCoro::Task<std::optional<int>> DynamicRangeProbe::dolbyVisionProfile()
{
    const std::optional<QString> text = co_await readProfileText();
    if (text) {
        bool ok = false;
        // Only the part before the dot counts, so "8.1" gives 8. Zero or text that is not a number
        // falls through to the codec strings.
        const int profile = text->section(u'.', 0, 0).trimmed().toInt(&ok);
        if (ok && profile > 0)
            co_return profile;
    }
    static const QRegularExpression codecProfile(QStringLiteral("(?:dvhe|dvh1)\\.(\\d{2})"));
    const QList<PlayerTrack> tracks = co_await waitForTracks();
    for (const PlayerTrack &t : tracks) {
        if (t.type != u"video")
            continue;
        // The codec string carries the profile as two digits after the tag: "dvhe.05.06" captures
        // "05" and gives 5.
        const auto match = codecProfile.match(t.codec.toLower());
        if (match.hasMatch()) {
            const int profile = match.captured(1).toInt();
            if (profile > 0)
                co_return profile;
        }
    }
    co_return std::nullopt;
}

QCoro::Task<bool> DynamicRangeProbe::isDolbyVision()
{
    const QVariantMap params = co_await waitForVideoParams();
    // The signs are tried in turn and the first hit ends the check, so the possible wait for
    // tracks comes only after the parameters and the profile have given no answer.
    if (lowered(params, u"colormatrix"_qs) == u"dolbyvision")
        co_return true;
    const std::optional<QString> profile = co_await readProfileText();
    // Here any text except "0" counts as a profile, even if it would not parse as a number in
    // dolbyVisionProfile.
    if (profile && *profile != u"0")
        co_return true;
    const QList<PlayerTrack> tracks = co_await waitForTracks();
    for (const PlayerTrack &t : tracks) {
        if (t.type != u"video")
            continue;
        // isDolbyVisionCodec compares with lower-case tags and does not fold case itself, so the
        // codec is lowered first.
        if (isDolbyVisionCodec(t.codec.toLower()) || t.title.toLower().contains(u"dolby")
            || t.decoderDesc.toLower().contains(u"dolby"))
            co_return true;
    }
    co_return false;
}

QCoro::Task<bool> DynamicRangeProbe::isHdr()
{
    const QVariantMap params = co_await waitForVideoParams();
    if (lowered(params, u"colormatrix"_qs) == u"dolbyvision")
        co_return false;
    const QString transfer = lowered(params, u"gamma"_qs);
    if (isHdrTransfer(transfer))
        co_return true;
    const QString primaries = lowered(params, u"primaries"_qs);
    const bool wide = primaries.contains(u"bt.2020") || primaries.contains(u"bt2020") || primaries.contains(u"2020");
    // Wide primaries alone do not make a stream HDR: bt.2020 with a bt.1886 or unknown transfer
    // gives false.
    co_return wide && !transfer.isEmpty() && transfer != u"bt.1886";
}

QCoro::Task<DynamicRangeAction> DynamicRangeProbe::decide(bool dolbyVisionMode, bool hdrMode)
{
    // Dolby Vision mode is the last step, so the stream is kept without any reads or waits.
    if (dolbyVisionMode)
        co_return DynamicRangeAction::Keep;
    const bool dolbyVision = co_await isDolbyVision();
    if (dolbyVision)
        co_return DynamicRangeAction::RecreateDolbyVision;
    // Tested after the Dolby Vision check, because a player in HDR mode may still move on to Dolby
    // Vision but is not recreated for HDR again.
    if (hdrMode)
        co_return DynamicRangeAction::Keep;
    const bool hdr = co_await isHdr();
    co_return hdr ? DynamicRangeAction::RecreateHdr : DynamicRangeAction::Keep;
}

bool DynamicRangeProbe::isHdrTransfer(QStringView transfer)
{
    const QString t = transfer.trimmed().toString().toLower();
    if (t.isEmpty())
        return false;
    // The short names must match exactly, while the longer standard names below may be part of a
    // longer text, as in "arib-std-b67".
    if (t == u"pq" || t == u"hlg")
        return true;
    return t.contains(u"2084") || t.contains(u"smpte") || t.contains(u"arib") || t.contains(u"std-b67");
}

bool DynamicRangeProbe::isDolbyVisionCodec(QStringView codec)
{
    return codec.contains(u"dvhe") || codec.contains(u"dvh1") || codec.contains(u"dovi");
}

} // namespace tavimo
