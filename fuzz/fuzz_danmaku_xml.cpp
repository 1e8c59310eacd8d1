// An XML danmaku document as downloaded or picked from disk.
#include "player/danmaku/danmaku_parser.h"

#include "fuzz_support.h"

#include <algorithm>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    tavimo::fuzz::initApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using tavimo::DanmakuParser;
    const QString document = DanmakuParser::decodeBytes(tavimo::fuzz::bytes(data, size));
    const QList<tavimo::DanmakuItem> items = DanmakuParser::parseBilibiliXml(document);
    // The player seeks in the list by time: it must come out sorted.
    if (!std::is_sorted(items.begin(), items.end(), [](const auto &a, const auto &b) { return a.time < b.time; }))
        abort();
    (void)DanmakuParser::lowerBoundByTime(items, std::chrono::microseconds(1000000));
    return 0;
}
