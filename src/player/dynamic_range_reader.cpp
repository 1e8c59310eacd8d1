/*
 * Backs the dynamic-range checks with a live MpvPlayer. Reads are passed straight to the player,
 * and the waits end with its change signal or the timeout. Each method tests the player first, so
 * one that is gone gives empty values, false or nullopt.
 */
#include "player/dynamic_range_reader.h"

#include "player/mpv_player.h"
#include "player/signal_wait.h"

#include <QPointer>

namespace tavimo {

namespace {
class PlayerDynamicRangeReader final : public DynamicRangeReader
{
public:
    explicit PlayerDynamicRangeReader(MpvPlayer *player) : m_player(player) {}

    QVariantMap videoParams() const override { return m_player ? m_player->videoParams() : QVariantMap(); }
    QList<PlayerTrack> tracks() const override { return m_player ? m_player->tracks() : QList<PlayerTrack>(); }

    QCoro::Task<bool> waitForVideoParamsUpdate(std::chrono::milliseconds timeout) override
    {
        if (!m_player)
            co_return false;
        co_return co_await waitForSignal(m_player.data(), &MpvPlayer::videoParamsChanged, timeout);
    }

    QCoro::Task<bool> waitForTracksUpdate(std::chrono::milliseconds timeout) override
    {
        if (!m_player)
            co_return false;
        co_return co_await waitForSignal(m_player.data(), &MpvPlayer::tracksChanged, timeout);
    }

    QCoro::Task<std::optional<QString>> property(QString name) override
    {
        if (!m_player)
            co_return std::nullopt;
        co_return m_player->propertyString(name);
    }

private:
    // Does not own the player; QPointer turns null when the player is destroyed, which the checks
    // above rely on.
    QPointer<MpvPlayer> m_player;
};
} // namespace

std::unique_ptr<DynamicRangeReader> DynamicRangeReader::forPlayer(MpvPlayer *player)
{
    // A null player is accepted and yields a reader that reports nothing.
    return std::make_unique<PlayerDynamicRangeReader>(player);
}

} // namespace tavimo
