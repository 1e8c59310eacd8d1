// Times the plugin JSON reader on a 3 MiB object of 160,000 keys, the shape of a large blocked
// list (id -> true). The last line is "median ms: X" over several runs.

#include "plugins/plugin_json.h"

#include <QCborMap>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace tavimo;

int main()
{
    constexpr int keys = 160000;
    constexpr int runs = 5;
    QByteArray text = "{";
    for (int i = 0; i < keys; ++i) {
        if (i)
            text += ',';
        text += "\"com.ex.p" + QByteArray::number(i) + "\":true";
    }
    text += '}';
    std::printf("document: %lld bytes, %d keys\n", qlonglong(text.size()), keys);

    std::vector<qint64> times;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer clock;
        clock.start();
        const std::optional<QCborValue> value = parsePluginJson(text);
        times.push_back(clock.elapsed());
        if (!value || value->toMap().size() != keys) {
            std::printf("parse failed\n");
            return 1;
        }
        std::printf("run %d: %lld ms\n", run + 1, qlonglong(times.back()));
    }
    std::sort(times.begin(), times.end());
    std::printf("median ms: %lld\n", qlonglong(times[times.size() / 2]));
    return 0;
}
