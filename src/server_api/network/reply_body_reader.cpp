#include "server_api/network/reply_body_reader.h"

#include "core/clock.h"
#include "core/guarded_task.h"
#include "server_api/network/body_inflater.h"
#include "server_api/network/http_client.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QCoroSignal>
#include <QCoroTimer>
#include <QNetworkReply>
#include <QScopeGuard>
#include <QTimer>

#include <algorithm>
#include <coroutine>
#include <functional>
#include <memory>

namespace tavimo {

namespace {

constexpr qint64 boundedPieceBytes = 256 * 1024;
// What one turn of the event loop takes of a body; the rest waits for the next turns, so that a
// long body already received does not hold the loop while it is copied.
constexpr qint64 turnBytes = 256 * 1024;

// One outcome, delivered once; the waiter resumes on the next loop turn.
struct StageWait
{
    bool done = false;
    bool reached = false;
    std::coroutine_handle<> handle;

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

struct StageAwaiter
{
    std::shared_ptr<StageWait> state;
    bool await_ready() const noexcept { return state->done; }
    void await_suspend(std::coroutine_handle<> h) { state->handle = h; }
    void await_resume() const noexcept {}
};

QCoro::Task<> settleAfter(std::shared_ptr<StageWait> state, Clock *clock, std::chrono::milliseconds limit)
{
    co_await clock->sleep(limit);
    state->settle(false);
}

} // namespace

bool replyHasHead(const QNetworkReply *reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
}

QCoro::Task<bool> waitForReplyStage(QNetworkReply *reply, ReplyStage stage, Clock *clock,
                                    std::optional<std::chrono::milliseconds> limit)
{
    if (reply->isFinished() || replyHasHead(reply))
        co_return true;
    auto state = std::make_shared<StageWait>();
    auto settle = [state] { state->settle(true); };
    QList<QMetaObject::Connection> connections{
        QObject::connect(reply, &QNetworkReply::finished, reply, settle),
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, settle),
    };
    if (stage == ReplyStage::RequestSent)
        connections.append(QObject::connect(reply, &QNetworkReply::requestSent, reply, settle));
    if (limit)
        startGuarded(settleAfter(state, clock ? clock : &Clock::system(), *limit));

    StageAwaiter awaiter{state};
    co_await awaiter;
    for (const auto &c : std::as_const(connections))
        QObject::disconnect(c);
    co_return state->reached;
}

QCoro::Task<bool> waitForReplyHead(QNetworkReply *reply, std::chrono::milliseconds limit)
{
    bool timedOut = false;
    QTimer timer;
    timer.setSingleShot(true);
    // A coarse timer may fire up to 5 % early, which would cut the limit short.
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, reply, [reply, &timedOut] {
        timedOut = true;
        reply->abort();
    });
    timer.start(limit);
    co_await HttpClient::waitForHead(reply);
    co_return !timedOut;
}

QCoro::Task<bool> readReplyBody(QNetworkReply *reply, qint64 pieceBytes, std::function<bool(QByteArray)> take)
{
    bool stopped = false;
    bool damaged = false;
    // Chosen at the first piece, once the final head (and its coding) is known.
    bool chosen = false;
    std::unique_ptr<BodyInflater> inflater;
    const auto frameAlive = std::make_shared<bool>(true);
    const auto more = [&] { return !stopped && !damaged && reply->isOpen() && reply->bytesAvailable() > 0; };
    std::function<void()> drain;
    drain = [&] {
        qint64 taken = 0;
        while (more()) {
            if (taken >= std::max(turnBytes, pieceBytes)) {
                // A timer, not a posted call: posted calls run in the same turn as each other.
                auto *later = new QTimer(reply);
                later->setSingleShot(true);
                QObject::connect(later, &QTimer::timeout, reply, [later, frameAlive, &drain] {
                    later->deleteLater();
                    if (*frameAlive)
                        drain();
                });
                later->start(0);
                return;
            }
            if (!chosen) {
                chosen = true;
                inflater = BodyInflater::forReply(reply);
            }
            QByteArray piece = reply->read(pieceBytes);
            if (piece.isEmpty())
                break;
            taken += piece.size();
            if (!inflater) {
                stopped = !take(std::move(piece));
            } else {
                const BodyInflater::Fed fed = inflater->feed(piece, pieceBytes, take);
                stopped = fed == BodyInflater::Fed::Stopped;
                damaged = fed == BodyInflater::Fed::Damaged;
                if (damaged)
                    reply->setProperty(bodyErrorProperty, inflater->error());
            }
            if (stopped || damaged)
                reply->abort();
        }
    };
    const auto connection = QObject::connect(reply, &QIODevice::readyRead, reply, drain);
    // The frame may go away while suspended; the reply must not call back into it.
    const auto disconnect = qScopeGuard([connection, frameAlive] {
        *frameAlive = false;
        QObject::disconnect(connection);
    });
    drain();
    if (!stopped && !damaged && !reply->isFinished())
        co_await qCoro(reply, &QNetworkReply::finished);
    drain();
    while (more()) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        drain();
    }
    // A connection that ended cleanly inside a compressed stream cut the body short.
    if (inflater && !stopped && !damaged && reply->error() == QNetworkReply::NoError && !inflater->complete())
        reply->setProperty(bodyErrorProperty, QStringLiteral("Transfer ended before the end of the compressed body"));
    co_return stopped;
}

QCoro::Task<BoundedBody> readBoundedBody(QNetworkReply *reply, qint64 cap, OverCap overCap)
{
    BoundedBody body;
    if (cap == 0 && overCap == OverCap::Truncate) {
        body.overCap = true;
        reply->abort();
        co_return body;
    }
    // The whole length at once, when the head gives it: growing by copies faults in fresh pages
    // for the whole body again at each step, all in one turn of the loop.
    bool knownLength = false;
    const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&knownLength);
    if (knownLength && length > 0 && (cap < 0 || length <= cap))
        body.bytes.reserve(length);
    auto take = [&body, cap, overCap](QByteArray piece) {
        if (cap < 0 || body.bytes.size() + piece.size() <= cap) {
            body.bytes += piece;
            return cap < 0 || overCap == OverCap::Refuse || body.bytes.size() < cap;
        }
        body.bytes += overCap == OverCap::Truncate ? piece.left(cap - body.bytes.size()) : piece;
        return false;
    };
    const bool stopped = co_await readReplyBody(reply, boundedPieceBytes, take);
    body.overCap = stopped;
    co_return body;
}

} // namespace tavimo
