// A request head sent to the loopback relays' server by anything that can reach 127.0.0.1.
// The first byte picks whether the head is completed with an empty line (the usual case) or
// sent as it is, to exercise partial and oversized heads.
#include "streams/relay/loopback_http_server.h"

#include "fuzz_support.h"

#include <QCoreApplication>
#include <QTcpSocket>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    tavimo::fuzz::initApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace tavimo;
    if (size == 0)
        return 0;
    static LoopbackHttpServer *server = [] {
        auto *s = new LoopbackHttpServer([](const LoopbackRequest &request, LoopbackResponse *response) {
            // A handler reads what a relay reads.
            QByteArray echo = request.method + ' ' + request.url.toEncoded();
            for (auto it = request.headers.cbegin(); it != request.headers.cend(); ++it)
                echo += '\n' + it.key() + ": " + it.value();
            response->respond(200, {{"content-type", "text/plain"}}, echo);
        });
        if (!s->listen())
            abort();
        return s;
    }();
    const bool complete = data[0] & 1;
    QByteArray head = fuzz::bytes(data + 1, size - 1);
    if (complete)
        head += "\r\n\r\n";

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, quint16(server->baseUrl().port()));
    if (!client.waitForConnected(5000))
        abort();
    client.write(head);
    bool closed = false;
    QObject::connect(&client, &QTcpSocket::disconnected, [&closed] { closed = true; });
    QObject::connect(&client, &QTcpSocket::readyRead, [&client] { client.readAll(); });
    // A complete head is answered and the connection closed; a partial one may wait for more.
    fuzz::processEventsUntil([&closed] { return closed; }, complete ? 5000 : 5);
    if (complete && !closed)
        abort();
    client.abort();
    QCoreApplication::processEvents();
    return 0;
}
