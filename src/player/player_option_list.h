#pragma once

#include <QStringList>

namespace tavimo {

struct PlayerInitOptions;
struct PlayerSource;

// The libmpv option texts of one player and the buffer sizes they carry.
struct PlayerOptionList
{
    QStringList options;
    qint64 totalBytes = 0;
    qint64 maxBytes = 0;
    qint64 backBytes = 0;

    static constexpr qint64 unlimitedMaxBytes = 34359738368; // 32 GiB
    // Throws AppError for a SOCKS proxy, which libmpv cannot use.
    // cacheDirectory is used only for a network source with the unlimited stream cache.
    static PlayerOptionList build(const PlayerInitOptions &init, const PlayerSource &source, const QString &cacheDirectory);
};

} // namespace tavimo
