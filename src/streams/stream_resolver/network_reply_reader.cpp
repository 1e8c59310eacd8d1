/*
 * Turns the signals of a QNetworkReply into coroutine waits. waitFor() looks at the reply first
 * and suspends only if the stage is not there yet; the first signal or the timer then settles a
 * shared WaitState, which resumes it. readBody() builds on that, draining buffered bytes and
 * waiting for more in turn.
 */
#include "streams/stream_resolver/network_reply_reader.h"

#include "core/clock.h"
#include "core/guarded_task.h"
#include "server_api/network/http_client.h"

#include <QCoreApplication>
#include <QNetworkReply>

#include <coroutine>
#include <memory>

namespace tavimo {

namespace {

// One outcome, delivered once; the waiter resumes on the next loop turn.
struct WaitState
{
    bool done = false;
    bool reached = false;
    std::coroutine_handle<> handle;

    // Resuming through the event loop keeps the waiter from running inside the signal emission
    // that settled it. Without a handle nobody is suspended yet, and await_ready() will see done.
    void settle(bool value)
    {
        if (done)
            return;
        done = true;
        reached = value;
        if (handle)
            QMetaObject::invokeMethod(QCoreApplication::instance(), [h = handle] { h.resume(); },
                                      Qt::QueuedConnection);
    }
};

struct WaitAwaiter
{
    std::shared_ptr<WaitState> state;
    bool await_ready() const noexcept { return state->done; }
    void await_suspend(std::coroutine_handle<> h) { state->handle = h; }
    void await_resume() const noexcept {}
};

// Owns a share of the state because the sleep runs on after a signal has won; its late
// settle(false) then finds done set and changes nothing.
QCoro::Task<> settleAfter(std::shared_ptr<WaitState> state, Clock *clock, std::chrono::milliseconds limit)
{
    co_await clock->sleep(limit);
    state->settle(false);
}

bool reached(const QNetworkReply *reply, NetworkReplyReader::Stage stage)
{
    // A finished reply does not emit finished again, so waiting on it could hang; it counts as
    // having reached each stage.
    if (reply->isFinished())
        return true;
    switch (stage) {
    case NetworkReplyReader::Stage::RequestSent:
    case NetworkReplyReader::Stage::Head:
        return NetworkReplyReader::hasHead(reply);
    case NetworkReplyReader::Stage::MoreData:
        return reply->bytesAvailable() > 0;
    }
    return false;
}

} // namespace

bool NetworkReplyReader::hasHead(const QNetworkReply *reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
}

QCoro::Task<bool> NetworkReplyReader::waitFor(QNetworkReply *reply, Stage stage, Clock *clock,
                                              std::optional<std::chrono::milliseconds> limit)
{
    if (reached(reply, stage))
        co_return true;
    auto state = std::make_shared<WaitState>();
    auto settle = [state] { state->settle(true); };
    QList<QMetaObject::Connection> connections{
        QObject::connect(reply, &QNetworkReply::finished, reply, settle),
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, settle),
    };
    if (stage == Stage::RequestSent)
        connections.append(QObject::connect(reply, &QNetworkReply::requestSent, reply, settle));
    if (stage == Stage::MoreData)
        connections.append(QObject::connect(reply, &QIODevice::readyRead, reply, settle));
    if (limit)
        startGuarded(settleAfter(state, clock ? clock : &Clock::system(), *limit));

    WaitAwaiter awaiter{state};
    co_await awaiter;
    for (const auto &c : std::as_const(connections))
        QObject::disconnect(c);
    co_return state->reached;
}

QCoro::Task<QByteArray> NetworkReplyReader::readBody(QNetworkReply *reply, qint64 maxBytes)
{
    QByteArray body;
    while (body.size() < maxBytes) {
        // Bytes are taken before the finished check, or the tail of a reply that has already ended
        // would be lost.
        if (reply->bytesAvailable() > 0) {
            body += reply->read(maxBytes - body.size());
            continue;
        }
        if (reply->isFinished())
            break;
        // metaDataChanged can end this wait too, with no bytes there, so the loop checks again.
        auto more = waitFor(reply, Stage::MoreData);
        co_await more;
    }
    if (body.size() < maxBytes)
        HttpClient::throwIfTransportError(reply);
    co_return body;
}

} // namespace tavimo
