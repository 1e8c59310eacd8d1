/*
 * Gives fuzz targets a quiet Qt application, a loopback HTTP server that replies with bytes the
 * target chose, and a bounded run of the event loop. The server works through signals alone, so
 * nothing is accepted, read or answered unless the caller runs the loop, for instance with
 * processEventsUntil().
 */
#include "fuzz_support.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTcpSocket>

#include <cstdlib>

namespace tavimo::fuzz {

void initApplication()
{
    if (QCoreApplication::instance())
        return;
    // QCoreApplication keeps references to argc and argv, so they must live as long as it does.
    static int argc = 1;
    static char name[] = "tavimo-fuzz";
    static char *argv[] = {name, nullptr};
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type == QtFatalMsg) {
            fprintf(stderr, "fatal: %s\n", qPrintable(message));
            abort();
        }
    });
    new QCoreApplication(argc, argv);
}

CannedHttpServer::CannedHttpServer()
{
    // Port 0 lets the system pick a free port, which baseUrl() reads back.
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        abort();
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            auto *received = new QByteArray;
            connect(socket, &QObject::destroyed, [received] { delete received; });
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received] {
                received->append(socket->readAll());
                const qsizetype headEnd = received->indexOf("\r\n\r\n");
                if (headEnd < 0 || socket->property("answered").toBool())
                    return;
                qint64 bodyLength = 0;
                for (const QByteArray &line : received->left(headEnd).split('\n')) {
                    const qsizetype colon = line.indexOf(':');
                    if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length")
                        bodyLength = line.mid(colon + 1).trimmed().toLongLong();
                }
                // The 4 is the blank line ending the head: with headEnd 60 and a Content-Length of
                // 10, the answer waits for 74 bytes.
                if (received->size() < headEnd + 4 + bodyLength)
                    return;
                socket->setProperty("answered", true);
                socket->write(m_answer);
                socket->disconnectFromHost();
            });
        }
    });
}

QUrl CannedHttpServer::baseUrl() const
{
    return QUrl(u"http://127.0.0.1:" + QString::number(m_server.serverPort()) + u'/');
}

// Each line in headLines must bring its own CRLF, since Content-Length follows directly.
QByteArray CannedHttpServer::answer(int status, const QByteArray &headLines, const QByteArray &body)
{
    return "HTTP/1.1 " + QByteArray::number(status) + " X\r\n" + headLines
        + "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

void processEventsUntil(const std::function<bool()> &done, int ms)
{
    // done() is tested first, so a condition that already holds runs no events.
    const QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

} // namespace tavimo::fuzz
