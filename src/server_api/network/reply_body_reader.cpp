#include "server_api/network/reply_body_reader.h"

#include "core/clock.h"
#include "core/guarded_task.h"
#include "server_api/network/body_inflater.h"
#include "server_api/network/http_client.h"

#include <QCoreApplication>
#include <QNetworkReply>
#include <QTimer>

#include <algorithm>
#include <coroutine>
#include <functional>
#include <memory>

namespace tavimo {

namespace {

constexpr qint64 boundedPieceBytes = 256 * 1024;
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

// At most this much of a body is handed on in one turn of the loop, so that neither a long body
// already received (copied and faulted in) nor one that inflates hugely holds the loop for long,
// and the exchange's time limit, whose timer fires between turns, holds while it inflates.
constexpr qint64 turnBytes = 256 * 1024;

// Resumes the reader on a later turn of the loop: the next one, or, given a reply, once it has more
// to read or has finished. The connections belong to `context`, so that a reader gone meanwhile is
// never resumed.
struct NextTurn
{
    QObject *context;
    QNetworkReply *reply = nullptr;
    QList<QMetaObject::Connection> connections;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        auto fired = std::make_shared<bool>(false);
        auto resume = [handle, fired] {
            if (std::exchange(*fired, true))
                return;
            handle.resume();
        };
        if (!reply) {
            QMetaObject::invokeMethod(context, resume, Qt::QueuedConnection);
            return;
        }
        connections = {QObject::connect(reply, &QIODevice::readyRead, context, resume, Qt::QueuedConnection),
                       QObject::connect(reply, &QNetworkReply::finished, context, resume, Qt::QueuedConnection)};
    }
    void await_resume()
    {
        for (const QMetaObject::Connection &c : std::as_const(connections))
            QObject::disconnect(c);
    }
};

struct BodyCoding
{
    QByteArray name;
    bool inflate = false;
    bool gzip = false;
    bool unasked = false; // a coding the client did not ask for, which no reader can read
};

// Only for a reply whose compression the client asked for itself; any other body is read as sent.
BodyCoding bodyCoding(const QNetworkReply *reply)
{
    BodyCoding coding;
    if (!reply->property(inflateBodyProperty).toBool())
        return coding;
    coding.name = reply->rawHeader("Content-Encoding").trimmed().toLower();
    coding.gzip = coding.name == "gzip" || coding.name == "x-gzip";
    coding.inflate = coding.gzip || coding.name == "deflate";
    coding.unasked = !coding.inflate && !coding.name.isEmpty() && coding.name != "identity";
    return coding;
}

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
    qint64 handed = 0; // in this turn of the loop
    auto counted = [&](QByteArray piece) {
        handed += piece.size();
        return take(std::move(piece));
    };
    auto fail = [&](const QString &error) {
        damaged = true;
        reply->setProperty(bodyErrorProperty, error);
    };
    // One turn's share of the body; true when more is left for a later turn.
    auto drain = [&] {
        handed = 0;
        while (!stopped && !damaged && reply->isOpen()) {
            if (handed >= turnBytes)
                return true;
            const bool pending = inflater && inflater->hasPending();
            if (!pending && reply->bytesAvailable() <= 0)
                break;
            if (!chosen) {
                chosen = true;
                const BodyCoding coding = bodyCoding(reply);
                if (coding.unasked)
                    fail(u"The server sent the body in an encoding that was not asked for: "
                         + QString::fromLatin1(coding.name));
                else if (coding.inflate)
                    inflater = std::make_unique<BodyInflater>(coding.gzip);
                if (damaged)
                    break;
            }
            QByteArray piece = pending ? QByteArray() : reply->read(pieceBytes);
            if (!pending && piece.isEmpty())
                break;
            if (!inflater) {
                stopped = !counted(std::move(piece));
            } else {
                const BodyInflater::Fed fed = inflater->feed(piece, pieceBytes, turnBytes - handed, counted);
                stopped = fed == BodyInflater::Fed::Stopped;
                if (fed == BodyInflater::Fed::Damaged)
                    fail(inflater->error());
            }
        }
        return false;
    };
    // The reply's signals and the turns are bound to this frame: nothing resumes it once it is gone.
    QObject frame;
    for (;;) {
        const bool more = drain();
        if (stopped || damaged) {
            reply->abort();
            break;
        }
        if (!more && reply->isFinished())
            break;
        NextTurn next{&frame, more ? nullptr : reply};
        co_await next;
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
