// Times the share-text parser on one long line of each kind of address, at the remote's 1 MiB
// body cap and at a quarter of it, so that the two figures show whether the cost grows linearly.
// Prints one line per shape and last "seconds: X", the slowest shape at 1 MiB (median of the
// runs). Times are the CPU time of the measuring thread.

#include "server_api/services/server_share_text_parser.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace tavimo;

namespace {

constexpr int runs = 5;
constexpr qsizetype fullSize = 1024 * 1024;

double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

QString fill(const QString &prefix, const QString &unit, qsizetype size)
{
    QString out = prefix;
    out.reserve(size + unit.size());
    while (out.size() + unit.size() <= size)
        out += unit;
    return out;
}

double medianSeconds(const QString &text, qsizetype *lines)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const double start = threadSeconds();
        const QList<ServerShareTextGroup> groups = ServerShareTextParser::parse(text);
        times.push_back(threadSeconds() - start);
        *lines = groups.isEmpty() ? 0 : groups.first().lines.size();
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main()
{
    struct Shape
    {
        const char *name;
        QString prefix;
        QString unit;
    };
    const std::vector<Shape> shapes = {
        {"full addresses", QStringLiteral("label "), QStringLiteral("http://h.example.com/x ")},
        {"addresses with ports", QStringLiteral("label "), QStringLiteral("https://a1.example.com 8096 ")},
        {"bare hosts", QStringLiteral("label "), QStringLiteral("a.example.com ")},
        {"bare addresses with ports", QString(), QStringLiteral("10.0.0.1:8096 ")},
        {"addresses without blanks", QString(), QStringLiteral("http://h.example.com/x,")},
    };
    double worst = 0;
    for (const Shape &shape : shapes) {
        qsizetype lines = 0;
        const double quarter = medianSeconds(fill(shape.prefix, shape.unit, fullSize / 4), &lines);
        const double full = medianSeconds(fill(shape.prefix, shape.unit, fullSize), &lines);
        std::printf("%-28s 256 KiB %.3f s, 1 MiB %.3f s (x%.1f), %lld lines\n", shape.name, quarter, full,
                    quarter > 0 ? full / quarter : 0.0, static_cast<long long>(lines));
        worst = std::max(worst, full);
    }
    std::printf("seconds: %.3f\n", worst);
    return 0;
}
