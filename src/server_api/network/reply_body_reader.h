#pragma once

#include <QByteArray>
#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

class QNetworkReply;

namespace tavimo {

class Clock;

// Resumes once the reply's final head has arrived or it has finished; aborts the reply when no
// head has come within `limit` and resolves to false then.
QCoro::Task<bool> waitForReplyHead(QNetworkReply *reply, std::chrono::milliseconds limit);

enum class ReplyStage {
    RequestSent, // the request went out (or more: a head, or the reply finished)
    Head,        // a response head arrived, redirects included (or the reply finished)
};

// True once the stage is reached; false when `limit` passed first on `clock` (the system clock
// when null), so that stalls can be driven by tests. Aborts nothing, and queues no repeated
// signals while it waits.
QCoro::Task<bool> waitForReplyStage(QNetworkReply *reply, ReplyStage stage, Clock *clock = nullptr,
                                    std::optional<std::chrono::milliseconds> limit = std::nullopt);
bool replyHasHead(const QNetworkReply *reply);

// Reads a started reply's body piece by piece as it arrives, until the reply finishes or `take`
// returns false, which aborts the reply. Resolves to true when `take` stopped the reading. About a
// MiB at most is handed on per turn of the loop, inflation included, so that timers (the
// exchange's limit among them) fire while a body is read. The reply must outlive the task; nothing
// calls back into the caller once it has resolved.
QCoro::Task<bool> readReplyBody(QNetworkReply *reply, qint64 pieceBytes, std::function<bool(QByteArray)> take);

struct BoundedBody
{
    QByteArray bytes;
    // The body passed the cap and the reply was aborted there.
    bool overCap = false;
};

// What a body larger than the cap means to the caller.
enum class OverCap {
    Refuse,   // the answer is unusable: `bytes` holds what came before the cap was passed
    Truncate, // the start is enough: `bytes` holds exactly the first `cap` bytes
};

// Reads the whole body, at most `cap` bytes (a negative cap means none).
QCoro::Task<BoundedBody> readBoundedBody(QNetworkReply *reply, qint64 cap, OverCap overCap);

// Compression the client asks for itself on a request whose body these readers take: they inflate
// it, so that a compressed body that ends before its end of stream is a transfer failure.
inline constexpr QByteArrayView askedContentEncodings = "gzip, deflate";
// On a reply whose body the readers inflate (set by HttpClient when it asked for compression).
inline constexpr const char *inflateBodyProperty = "tavimoInflateBody";
// On a reply whose compressed body ended early, could not be inflated or came in a coding the
// client did not ask for: the failure's text, which HttpClient::throwIfTransportError reports.
inline constexpr const char *bodyErrorProperty = "tavimoBodyError";

// What a request read by the two readers above lets the library hold ahead of them
// (HttpRequest::readBufferBytes): one read, and the cap bounds memory whatever the loop's load.
inline constexpr qint64 bodyReadBufferBytes = 512 * 1024;

} // namespace tavimo
