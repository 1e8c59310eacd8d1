// What an upstream server answers the relay: status line, head and body in any framing, read
// over a real loopback connection that the server closes after its answer.
#include "server_api/network/tavimo_http_client_config.h"
#include "streams/relay/raw_http_upstream.h"

#include "await.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    tavimo::fuzz::initApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace tavimo;
    static fuzz::CannedHttpServer server;
    server.setAnswer(fuzz::bytes(data, size));
    TavimoHttpClientConfig config;
    config.connectionTimeout = std::chrono::milliseconds(5000);
    config.idleTimeout = std::chrono::milliseconds(5000);
    const QUrl url = server.baseUrl().resolved(QUrl(QStringLiteral("media/clip.mkv")));
    try {
        std::unique_ptr<RawHttpUpstream> up = test::await(RawHttpUpstream::open(config, "GET", url, {}), 10000);
        (void)up->header("content-type");
        qint64 total = 0;
        fuzz::processEventsUntil(
            [&] {
                total += up->readAll().size();
                return up->finishedBody() || up->failed();
            },
            5000);
        if (!up->finishedBody() && !up->failed())
            abort(); // the server has closed: the body cannot still be open
        (void)total;
    } catch (const std::exception &) {
    }
    return 0;
}
