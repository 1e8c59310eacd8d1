#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QUrl>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace tavimo::fuzz {

// The Qt application every target needs for sockets and timers; quiet, so that log lines do
// not slow the run down. Call from LLVMFuzzerInitialize.
void initApplication();

inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// Serves the next answer, byte for byte, to every connection on 127.0.0.1 once the request
// (head and any Content-Length body) has arrived, then closes the connection.
class CannedHttpServer : public QObject
{
public:
    CannedHttpServer();
    QUrl baseUrl() const;
    void setAnswer(QByteArray answer) { m_answer = std::move(answer); }
    // An answer with this status, the given extra head lines and a matching Content-Length.
    static QByteArray answer(int status, const QByteArray &headLines, const QByteArray &body);

private:
    QTcpServer m_server;
    QByteArray m_answer;
};

// Runs the event loop until done() holds or ms pass.
void processEventsUntil(const std::function<bool()> &done, int ms);

} // namespace tavimo::fuzz
