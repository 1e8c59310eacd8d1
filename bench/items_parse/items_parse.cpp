// Times reading a large Items answer: a bare JSON parse against parsing into media items.
// The last line is "ratio: X" = items parse / bare parse (medians).

#include "server_api/network/http_client.h"
#include "server_api/services/emby_api.h"

#include <QElapsedTimer>
#include <QJsonDocument>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace tavimo;

namespace {

constexpr int itemCount = 10000;
constexpr int runs = 7;

// About 35 fields per item, as Emby and Jellyfin send them for a library page.
QByteArray buildAnswer()
{
    QByteArray out;
    out.reserve(16 * 1024 * 1024);
    out += "{\"Items\":[";
    for (int i = 0; i < itemCount; ++i) {
        if (i)
            out += ',';
        const QByteArray n = QByteArray::number(i);
        const QByteArray hex = QByteArray::number(0x9e3779b97f4a7c15ULL * (i + 1), 16).rightJustified(16, '0');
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
        out += "\"ParentId\":\"" + hex + "\",\"SeriesId\":\"" + hex + "aa\",\"SeasonId\":\"" + hex + "bb\",";
        out += "\"SeriesName\":\"Series " + QByteArray::number(i / 24) + "\",\"SeasonName\":\"Season " + QByteArray::number(i % 5 + 1) + "\",";
        out += "\"Overview\":\"A fairly long overview of item " + n + ", the kind servers send for every episode in a page of results, "
               "with a second sentence that adds a little more text.\",";
        out += "\"GenreItems\":[{\"Name\":\"Drama\",\"Id\":\"11\"},{\"Name\":\"Mystery\",\"Id\":\"12\"}],";
        out += "\"Genres\":[\"Drama\",\"Mystery\"],";
        out += "\"Tags\":[\"4K\",\"HDR\"],";
        out += "\"ProviderIds\":{\"Tmdb\":\"" + n + "\",\"Imdb\":\"tt" + n.rightJustified(7, '0') + "\"},";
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

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

PagedResult<MediaItem> parseItems(const HttpResponse &response)
{
    return EmbyApi::itemsPageFromJson(EmbyApi::decodeJson(response).object());
}

} // namespace

int main()
{
    HttpResponse response;
    response.status = 200;
    response.headers.emplaceBack("Content-Type", "application/json; charset=utf-8");
    response.body = buildAnswer();
    std::printf("answer: %d items, %.1f MB\n", itemCount, response.body.size() / 1048576.0);

    std::vector<double> bare;
    std::vector<double> items;
    qint64 sink = 0;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer t;
        t.start();
        const QJsonDocument doc = QJsonDocument::fromJson(response.body);
        sink += doc.object().size();
        bare.push_back(t.nsecsElapsed() / 1e6);

        t.restart();
        const PagedResult<MediaItem> page = parseItems(response);
        sink += page.items.size();
        items.push_back(t.nsecsElapsed() / 1e6);
    }
    const double a = median(bare);
    const double b = median(items);
    std::printf("bare QJsonDocument parse: %.1f ms (median of %d)\n", a, runs);
    std::printf("PagedResult<MediaItem> parse: %.1f ms (median of %d)\n", b, runs);
    std::printf("checksum: %lld\n", static_cast<long long>(sink));
    std::printf("ratio: %.2f\n", b / a);
    return 0;
}
