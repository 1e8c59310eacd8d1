#pragma once

#include <QByteArray>
#include <QCoroTask>

#include <chrono>
#include <optional>

class QNetworkReply;

namespace tavimo {

class Clock;

// Waits on a streaming reply without queuing repeated signals, with limits measured on an
// injectable clock so stalls can be driven by tests.
class NetworkReplyReader
{
public:
    enum class Stage {
        RequestSent, // the request went out (or more: head, finished)
        Head,        // the response head arrived (or the reply finished)
        MoreData,    // bytes are ready to read (or the reply finished)
    };

    // True once the stage is reached; false when `limit` passed first on `clock`.
    static QCoro::Task<bool> waitFor(QNetworkReply *reply, Stage stage, Clock *clock = nullptr,
                                     std::optional<std::chrono::milliseconds> limit = std::nullopt);

    static bool hasHead(const QNetworkReply *reply);

    // Reads the body until `maxBytes` are held (the rest is dropped) or the reply ends. A
    // transport failure before that throws NetworkError.
    static QCoro::Task<QByteArray> readBody(QNetworkReply *reply, qint64 maxBytes);
};

} // namespace tavimo
