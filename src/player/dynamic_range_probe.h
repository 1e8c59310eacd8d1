#pragma once

#include "player/dynamic_range_reader.h"

#include <QCoroTask>

#include <chrono>
#include <optional>

namespace tavimo {

// How a stream is to be shown after it was opened.
enum class DynamicRangeAction { Keep, RecreateDolbyVision, RecreateHdr };

// Recognises Dolby Vision and HDR streams from what the player reports.
class DynamicRangeProbe
{
public:
    static constexpr std::chrono::milliseconds waitLimit{2000};

    explicit DynamicRangeProbe(DynamicRangeReader &reader) : m_reader(reader) {}

    QCoro::Task<std::optional<int>> dolbyVisionProfile();
    QCoro::Task<bool> isDolbyVision();
    QCoro::Task<bool> isHdr();
    // Which re-creation the current mode still allows (steps after the profile-5 hand-off).
    QCoro::Task<DynamicRangeAction> decide(bool dolbyVisionMode, bool hdrMode);

    QCoro::Task<QVariantMap> waitForVideoParams();
    QCoro::Task<QList<PlayerTrack>> waitForTracks();
    QCoro::Task<std::optional<QString>> tryGetProperty(QString name);

    static bool isHdrTransfer(QStringView transfer);
    static bool isDolbyVisionCodec(QStringView codec);

private:
    QCoro::Task<std::optional<QString>> readProfileText();

    DynamicRangeReader &m_reader;
};

} // namespace tavimo
