#include "app/pages/local_playback/platform_video_player.h"

#include "core/errors.h"

#include <QUrl>

namespace tavimo {

namespace {

class UnavailablePlayer final : public PlatformVideoPlayer
{
public:
    QCoro::Task<> initialize() override
    {
        throw AppError(u"The platform video player is not available on this platform"_qs);
        // Makes the function a coroutine, so the error travels in the task and is raised where it
        // is awaited, not at the call.
        co_return;
    }
    QCoro::Task<> seekTo(std::chrono::microseconds) override { co_return; }
    QCoro::Task<> play() override { co_return; }
    QCoro::Task<> pause() override { co_return; }
    QCoro::Task<> dispose() override { co_return; }
    Value value() const override { return {}; }
};

} // namespace

PlatformVideoPlayer::Source PlatformVideoPlayer::sourceFor(const QString &address,
                                                           const QList<std::pair<QString, QString>> &headers)
{
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // A drive letter parses as a one-letter scheme: "C:/a.mkv" gives "c" with a colon second, so
    // it is kept as a file path.
    if (!url.isValid() || scheme.isEmpty() || (scheme.size() == 1 && address.size() > 1 && address.at(1) == u':'))
        return Source{false, address, {}};
    // Headers are passed on just for http(s) with a host; the returns below drop them.
    if ((scheme == u"http" || scheme == u"https") && !url.host().isEmpty())
        return Source{true, address, headers};
    if (scheme == u"file")
        return Source{false, url.toLocalFile(), {}};
    return Source{true, address, {}};
}

PlatformVideoPlayer::Factory PlatformVideoPlayer::unavailableFactory()
{
    return [](const Source &) -> std::unique_ptr<PlatformVideoPlayer> { return std::make_unique<UnavailablePlayer>(); };
}

} // namespace tavimo
