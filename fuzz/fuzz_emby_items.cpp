// An Emby-like server's Items answers (lists and one item), read over a real loopback connection.
#include "server_api/services/emby_api.h"

#include "await.h"
#include "fuzz_support.h"

// Serves the input as the JSON body of a 200 answer and has the API client fetch it twice, once as
// a page of items and once as a single item. Exceptions from either fetch count as a normal
// refusal; only a failed round trip of the single item aborts.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    tavimo::fuzz::initApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace tavimo;
    // Kept across inputs; only its answer changes, and both requests below get the same one.
    static fuzz::CannedHttpServer server;
    server.setAnswer(fuzz::CannedHttpServer::answer(200, "Content-Type: application/json\r\n", fuzz::bytes(data, size)));
    const QString base = server.baseUrl().toString();
    EmbyApi api(base, QStringLiteral("http"));
    const QString token = QStringLiteral("token");
    const QString user = QStringLiteral("user");
    try {
        EmbyItemsQuery query;
        query.includeItemTypes = QStringLiteral("Movie");
        const PagedResult<MediaItem> page = test::await(api.fetchItems(base, token, user, query), 10000);
        for (const MediaItem &item : page.items)
            (void)item.toJson();
    } catch (const std::exception &) {
    }
    try {
        const MediaItem item = test::await(api.fetchItemDetail(base, token, user, QStringLiteral("1")), 10000);
        // What is cached is read back unchanged.
        const QString written = item.toJson().toCompactJson();
        // Compares the JSON texts before and after reading back, so a field that is lost or
        // altered on the way shows up.
        if (MediaItem::fromJson(item.toJson().toJsonObject()).toJson().toCompactJson() != written) {
            fprintf(stderr, "cached item reads back changed: %s\n", qPrintable(written));
            abort();
        }
    } catch (const std::exception &) {
    }
    return 0;
}
