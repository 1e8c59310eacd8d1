#include "server_api/network/reply_body_reader.h"

#include "server_api/network/http_client.h"

#include <QCoroNetworkReply>
#include <QCoroSignal>
#include <QNetworkReply>
#include <QScopeGuard>
#include <QTimer>

namespace tavimo {

namespace {

constexpr qint64 boundedPieceBytes = 256 * 1024;

} // namespace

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
    auto drain = [&] {
        while (!stopped && reply->isOpen() && reply->bytesAvailable() > 0) {
            QByteArray piece = reply->read(pieceBytes);
            if (piece.isEmpty())
                break;
            if (!take(std::move(piece))) {
                stopped = true;
                reply->abort();
            }
        }
    };
    const auto connection = QObject::connect(reply, &QIODevice::readyRead, reply, drain);
    // The frame may go away while suspended; the reply must not call back into it.
    const auto disconnect = qScopeGuard([connection] { QObject::disconnect(connection); });
    drain();
    if (!stopped && !reply->isFinished())
        co_await qCoro(reply, &QNetworkReply::finished);
    drain();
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
