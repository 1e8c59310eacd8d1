#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

namespace tavimo {

// The platform's own video player, as the second player core expects it. This platform has
// none: the default factory makes a player that fails to initialise.
class PlatformVideoPlayer
{
public:
    struct Source
    {
        bool network = false;
        QString location; // a file path, or the URL of a network source
        QList<std::pair<QString, QString>> headers;
    };
    struct Value
    {
        std::chrono::microseconds position{0};
        bool buffering = false;
        bool playing = false;
    };
    using Factory = std::function<std::unique_ptr<PlatformVideoPlayer>(const Source &)>;

    virtual ~PlatformVideoPlayer() = default;
    virtual QCoro::Task<> initialize() = 0;
    virtual QCoro::Task<> seekTo(std::chrono::microseconds position) = 0;
    virtual QCoro::Task<> play() = 0;
    virtual QCoro::Task<> pause() = 0;
    virtual QCoro::Task<> dispose() = 0;
    virtual Value value() const = 0;

    // How a candidate address opens: a bare path or a "file" URL as a file, an "http(s)" URL with
    // a host with its headers, any other scheme as a network URL without headers.
    static Source sourceFor(const QString &address, const QList<std::pair<QString, QString>> &headers);
    static Factory unavailableFactory();
};

} // namespace tavimo
