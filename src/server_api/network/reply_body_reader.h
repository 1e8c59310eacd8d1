#pragma once

#include <QByteArray>
#include <QCoroTask>

#include <chrono>
#include <functional>

class QNetworkReply;

namespace tavimo {

// Resumes once the reply's final head has arrived or it has finished; aborts the reply when no
// head has come within `limit` and resolves to false then.
QCoro::Task<bool> waitForReplyHead(QNetworkReply *reply, std::chrono::milliseconds limit);

// Reads a started reply's body piece by piece as it arrives, until the reply finishes or `take`
// returns false, which aborts the reply. Resolves to true when `take` stopped the reading. The
// reply must outlive the task; nothing calls back into the caller once it has resolved.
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

} // namespace tavimo
