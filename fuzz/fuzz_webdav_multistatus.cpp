// A WebDAV server's PROPFIND answer, read over a real loopback connection.
#include "server_api/services/webdav_api.h"

#include "await.h"
#include "fuzz_support.h"

// Serves the input as the XML body of a 207 answer and lists a folder through the API client. A
// listing may fail with an exception, but one that succeeds must hold only usable entries.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    tavimo::fuzz::initApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace tavimo;
    static fuzz::CannedHttpServer server;
    server.setAnswer(fuzz::CannedHttpServer::answer(207, "Content-Type: application/xml; charset=utf-8\r\n",
                                                    fuzz::bytes(data, size)));
    const QUrl folder = server.baseUrl().resolved(QUrl(QStringLiteral("dav/folder/")));
    WebDavApi api(folder);
    try {
        const QList<WebDavEntry> entries = test::await(api.listDirectory(folder), 10000);
        for (const WebDavEntry &entry : entries) {
            // Each entry needs a name and an absolute address, even when the answer gave a
            // relative or empty one.
            if (entry.name.isEmpty() || entry.uri.isRelative())
                abort();
        }
    } catch (const std::exception &) {
    }
    return 0;
}
