// Times reading a large Items answer into media items against a bare QJsonDocument parse of the
// same bytes (each side destroys its result inside its timer). Prints the 10k-item figures, the
// 50k-item figures (the cost stays linear), and last "ratio: X" = items read / bare parse at 10k
// items (medians). Times are the CPU time of the measuring thread, so that other work on the
// machine does not skew them.

#include "server_api/network/http_client.h"
#include "server_api/services/emby_api.h"

#include <QJsonDocument>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace tavimo;

namespace {

// An odd count gives the medians a true middle sample: with 9 runs, index 4 of the sorted times.
constexpr int runs = 9;

// About 35 fields per item, as Emby and Jellyfin send them for a library page.
QByteArray buildAnswer(int itemCount)
{
    QByteArray out;
    // Room set aside up front to cut down on regrowth; a larger answer still grows past it, and
    // building is never timed.
    out.reserve(16 * 1024 * 1024);
    out += "{\"Items\":[";
    for (int i = 0; i < itemCount; ++i) {
        if (i)
            out += ',';
        const QByteArray n = QByteArray::number(i);
        // The product wraps in 64 bits, and since the multiplier is odd, each index gets a
        // different value; i + 1 keeps item 0 from becoming zero. Item 0 gives 9e3779b97f4a7c15,
        // item 1 wraps to 3c6ef372fe94f82a. Padding holds it at 16 digits, so the Id below has 32.
        const QByteArray hex = QByteArray::number(0x9e3779b97f4a7c15ULL * (i + 1), 16).rightJustified(16, '0');
        // The doubled backslashes leave JSON escapes in the bytes, so parsing has to decode them.
        out += "{\"Name\":\"Item number " + n + " \\u5f71\\u7247 with a longer title\",";
        out += "\"OriginalTitle\":\"Original title " + n + "\",";
        out += "\"ServerId\":\"6e1c4e7f0b8d4f5a9c2e3d4b5a6f7e8d\",";
        out += "\"Id\":\"" + hex + hex + "\",";
        out += "\"Etag\":\"" + hex + "\",";
        out += "\"DateCreated\":\"2023-11-02T08:14:55.0000000Z\",";
        out += "\"Container\":\"mkv\",";
        out += "\"SortName\":\"item number " + n + "\",";
        out += "\"PremiereDate\":\"2019-03-14T00:00:00.0000000Z\",";
        out += "\"OfficialRating\":\"PG-13\",";
        out += "\"CommunityRating\":7." + QByteArray::number(i % 10) + ",";
        out += "\"CriticRating\":" + QByteArray::number(50 + i % 50) + ",";
        out += "\"RunTimeTicks\":" + QByteArray::number(60000000000LL + i) + ",";
        out += "\"Size\":" + QByteArray::number(4831838208LL + i) + ",";
        out += "\"ProductionYear\":" + QByteArray::number(1980 + i % 45) + ",";
        out += "\"IndexNumber\":" + QByteArray::number(i % 24 + 1) + ",";
        out += "\"ParentIndexNumber\":" + QByteArray::number(i % 5 + 1) + ",";
        out += "\"IsFolder\":false,\"Type\":\"Episode\",\"HasSubtitles\":true,";
        // These ids differ for every item, even for the 24 neighbours that share one SeriesName.
        out += "\"ParentId\":\"" + hex + "\",\"SeriesId\":\"" + hex + "aa\",\"SeasonId\":\"" + hex + "bb\",";
        out += "\"SeriesName\":\"Series " + QByteArray::number(i / 24) + "\",\"SeasonName\":\"Season " + QByteArray::number(i % 5 + 1) + "\",";
        out += "\"Overview\":\"A fairly long overview of item " + n + ", the kind servers send for every episode in a page of results, "
               "with a second sentence that adds a little more text.\",";
        out += "\"GenreItems\":[{\"Name\":\"Drama\",\"Id\":\"11\"},{\"Name\":\"Mystery\",\"Id\":\"12\"}],";
        out += "\"Genres\":[\"Drama\",\"Mystery\"],";
        out += "\"Tags\":[\"4K\",\"HDR\"],";
        out += "\"ProviderIds\":{\"Tmdb\":\"" + n + "\",\"Imdb\":\"tt" + n.rightJustified(7, '0') + "\"},";
        // Small remainders vary the user data: item 21 gets a saved position, a PlayCount of 1,
        // and true for both flags. The conditionals need their parentheses because + binds tighter
        // than ?:.
        out += "\"UserData\":{\"PlaybackPositionTicks\":" + QByteArray::number(i % 3 ? 0 : 1200000000LL) +
               ",\"PlayCount\":" + QByteArray::number(i % 4) + ",\"IsFavorite\":" + (i % 7 ? "false" : "true") +
               ",\"Played\":" + (i % 2 ? "true" : "false") + ",\"Key\":\"" + hex + "\"},";
        out += "\"PrimaryImageAspectRatio\":1.7777777777777777,";
        out += "\"VideoType\":\"VideoFile\",";
        out += "\"ImageTags\":{\"Primary\":\"" + hex + "\",\"Thumb\":\"" + hex + "\"},";
        out += "\"BackdropImageTags\":[\"" + hex + "\"],";
        out += "\"SeriesPrimaryImageTag\":\"" + hex + "\",";
        out += "\"LocationType\":\"FileSystem\",\"MediaType\":\"Video\"}";
    }
    out += "],\"TotalRecordCount\":" + QByteArray::number(itemCount) + ",\"StartIndex\":0}";
    return out;
}

// Only the difference between two calls on one thread means anything; work handed to another
// thread would not be counted.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Takes a copy, so sorting leaves the caller's order alone. The list must not be empty; an even
// count would give the upper of the two middle values.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Figures
{
    double bareMs = 0;
    double itemsMs = 0;
};

// Builds the answer once, outside the timers, and has both sides read it in every run. sink
// collects a size from each result, so the work has a visible use and cannot be dropped as dead
// code.
Figures measure(int itemCount, qint64 &sink)
{
    HttpResponse response;
    response.status = 200;
    response.headers.emplaceBack("Content-Type", "application/json; charset=utf-8");
    response.body = buildAnswer(itemCount);
    std::printf("answer: %d items, %.1f MB\n", itemCount, response.body.size() / 1048576.0);

    std::vector<double> bare;
    std::vector<double> items;
    for (int run = 0; run < runs; ++run) {
        double start = threadCpuMs();
        {
            // Without the inner braces doc would live to the end of the loop pass, and its
            // destruction would fall outside both timers.
            const QJsonDocument doc = QJsonDocument::fromJson(response.body);
            // Adds 3 per run, the top-level members of the answer; a failed parse would add 0.
            sink += doc.object().size();
        }
        bare.push_back(threadCpuMs() - start);

        start = threadCpuMs();
        {
            const PagedResult<MediaItem> page = EmbyApi::itemsPageFromReply(response);
            sink += page.items.size();
        }
        items.push_back(threadCpuMs() - start);
    }
    // Each side's median is taken on its own, so the two may come from different runs.
    const Figures f{median(bare), median(items)};
    std::printf("%d items: bare QJsonDocument parse %.1f ms, read into media items %.1f ms (medians of %d)\n",
                itemCount, f.bareMs, f.itemsMs, runs);
    return f;
}

} // namespace

int main()
{
    qint64 sink = 0;
    const Figures page = measure(10000, sink);
    const Figures large = measure(50000, sink);
    // Milliseconds times 1000 over the item count: 50 ms for 10,000 items is 5 us each.
    std::printf("cost per item: %.2f us at 10k items, %.2f us at 50k items\n", page.itemsMs * 1000 / 10000,
                large.itemsMs * 1000 / 50000);
    // With every item read this is 540054: 9 runs of 10,000 and of 50,000 items, plus 3 for each
    // of the 18 bare parses.
    std::printf("checksum: %lld\n", static_cast<long long>(sink));
    std::printf("ratio: %.2f\n", page.itemsMs / page.bareMs);
    return 0;
}
