/*
 * Serves a danmaku API over the fake HTTP server, from comments generated once for the movies and
 * episodes of the demo library. The constructor fills m_episodes and then registers a single
 * handler for the requests. Each request goes through handle(), which strips a token segment and
 * applies at most one injected fault, and from there to route(), which picks the endpoint and
 * builds the JSON. After construction m_episodes is only read, while m_faults changes as faults
 * are set, used up and cleared.
 */
#include "demo_danmaku_server.h"

#include "demo_media_server.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrlQuery>

namespace tavimo::test {

namespace {

constexpr int commentsPerEpisode = 40;

const QStringList phrases = {
    u"前方高能"_qs, u"哈哈哈哈哈"_qs, u"这集太好看了"_qs, u"名场面！"_qs, u"字幕组辛苦了"_qs, u"OP 好听"_qs,
    u"来了来了"_qs, u"泪目"_qs, u"233333"_qs, u"第一次看，好紧张"_qs, u"这个配乐绝了"_qs, u"原来如此"_qs,
    u"Nice!"_qs, u"So good"_qs, u"Who else is rewatching?"_qs, u"The lighting here!"_qs, u"LOL"_qs,
    u"打卡"_qs, u"弹幕护体"_qs, u"这里可以暂停截图"_qs};

// White most of the time, as real comment streams are.
constexpr int colours[] = {16777215, 16777215, 16777215, 16777215, 16744192, 65535, 16711680, 16776960};

FakeResponse json(const QJsonObject &o, int status = 200)
{
    return FakeResponse::json(status, QJsonDocument(o).toJson(QJsonDocument::Compact));
}

} // namespace

DemoDanmakuServer::DemoDanmakuServer(QObject *parent) : QObject(parent)
{
    QRandomGenerator random(20261214); // the same comments on every run
    // Runs on across all episodes, so a comment id is unique in the whole server and not just in
    // its episode.
    qint64 cid = 1;
    qint64 seriesAnime = 13000;
    // All episodes draw from the one seeded generator, so an added draw or a new library item
    // changes the comments of everything generated after it.
    auto addComments = [&](DemoDanmakuEpisode &e) {
        // The time is kept as a number beside the object, because inside "p" it is text and could
        // not be sorted by value.
        QList<std::pair<double, QJsonObject>> list;
        for (int i = 0; i < commentsPerEpisode; ++i) {
            // The bound is exclusive, so a comment stays before the clip's end: with 30 s clips
            // the draw is 0 to 2999, and 1234 becomes 12.34.
            const double seconds = random.bounded(DemoLibrary::clipSeconds * 100) / 100.0;
            const int roll = random.bounded(10);
            const int mode = roll < 8 ? 1 : roll == 8 ? 5 : 4; // scrolling, some top, some bottom
            const int colour = colours[random.bounded(int(std::size(colours)))];
            // Gives for example "12.34,1,16777215,[demo]1000"; the user part numbers the comments
            // within one episode.
            const QString p = QStringLiteral("%1,%2,%3,[demo]%4").arg(seconds, 0, 'f', 2).arg(mode).arg(colour).arg(1000 + i);
            list.append({seconds, QJsonObject{{u"cid"_qs, cid++}, {u"p"_qs, p},
                                              {u"m"_qs, phrases[random.bounded(int(phrases.size()))]}}});
        }
        // The ids were handed out before this sort, so comments leave in time order but their cids
        // do not rise with it.
        std::sort(list.begin(), list.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        for (const auto &[seconds, c] : list)
            e.comments.append(c);
    };
    for (const DemoItem &item : m_library.items()) {
        if (item.type == u"Movie") {
            DemoDanmakuEpisode e;
            // Movie 101 becomes anime 12101 and episode 121010001. Movie ids must differ in their
            // last three digits, or two movies would share an anime id.
            e.animeId = 12000 + item.id.toInt() % 1000;
            e.episodeId = e.animeId * 10000 + 1;
            e.animeTitle = item.name;
            e.episodeTitle = item.name;
            e.episodeNumber = 1;
            e.itemId = item.id;
            addComments(e);
            m_episodes.append(e);
        } else if (item.type == u"Season") {
            // Each season is an anime of its own, numbered from 13001. Episode 2 of the first
            // season gets 130010002, which leaves four digits for the episode number.
            const qint64 animeId = ++seriesAnime;
            for (const DemoItem *ep : m_library.childrenOf(item.id)) {
                DemoDanmakuEpisode e;
                e.animeId = animeId;
                e.episodeId = animeId * 10000 + ep->indexNumber;
                e.animeTitle = item.seriesName + u' ' + item.name;
                e.episodeTitle = QStringLiteral("第%1话 %2").arg(ep->indexNumber).arg(ep->name);
                e.episodeNumber = ep->indexNumber;
                e.itemId = ep->id;
                addComments(e);
                m_episodes.append(e);
            }
        }
    }
    m_http.onHandler("*", u"/*"_qs, [this](const RecordedRequest &r) { return handle(r); });
}

// Series, seasons and views have no entry of their own and give nullptr. The pointer leads into
// m_episodes and stays valid as long as the server, since the list no longer changes.
const DemoDanmakuEpisode *DemoDanmakuServer::episodeForItem(const QString &itemId) const
{
    for (const DemoDanmakuEpisode &e : m_episodes)
        if (e.itemId == itemId)
            return &e;
    return nullptr;
}

void DemoDanmakuServer::setFault(const QString &pathPattern, Fault fault)
{
    // Setting a pattern again replaces its old fault along with the remaining count, and moves it
    // to the end, where handle() looks first.
    m_faults.removeIf([&](const auto &f) { return f.first.compare(pathPattern, Qt::CaseInsensitive) == 0; });
    m_faults.append({pathPattern, fault});
}

FakeResponse DemoDanmakuServer::handle(const RecordedRequest &request)
{
    // A self-hosted server's token segment sits in front of /api/v2.
    QString path = request.path;
    // Only a position above 0 means that something precedes the API path: "/40917236/api/v2/match"
    // has it at 9 and is cut to "/api/v2/match".
    if (const qsizetype at = path.indexOf(u"/api/v2/", 0, Qt::CaseInsensitive); at > 0)
        path = path.mid(at);
    // Newest first, and the first fault that matches answers alone.
    for (qsizetype i = m_faults.size() - 1; i >= 0; --i) {
        auto &[pattern, f] = m_faults[i];
        // A used-up fault stays in the list but is passed over, so an older one that matches can
        // take effect again.
        if (f.times == 0 || !demoPathMatches(pattern, path))
            continue;
        // A negative count is never lowered, so such a fault lasts until it is replaced or
        // cleared.
        if (f.times > 0)
            --f.times;
        FakeResponse r = f.status ? FakeResponse::json(*f.status, "{\"success\":false,\"errorMessage\":\"injected\"}")
                                  : route(request, path);
        // Half of a real answer is no longer valid JSON. An injected status keeps its own short
        // body whole.
        if (f.malformedBody && !f.status)
            r.body = r.body.left(r.body.size() / 2);
        r.delayMs = f.delayMs;
        return r;
    }
    return route(request, path);
}

FakeResponse DemoDanmakuServer::route(const RecordedRequest &request, const QString &path)
{
    const QUrlQuery query(QString::fromLatin1(request.rawQuery));
    auto value = [&](const QString &name) { return query.queryItemValue(name, QUrl::FullyDecoded); };

    if (path.compare(u"/api/v2/match", Qt::CaseInsensitive) == 0 && request.method == "POST") {
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        const QString fileName = body.value(u"fileName").toString();
        static const QRegularExpression episodeMark(QStringLiteral("S(\\d+)\\s*E(\\d+)"),
                                                    QRegularExpression::CaseInsensitiveOption);
        const auto mark = episodeMark.match(fileName);
        QJsonArray matches;
        for (const DemoDanmakuEpisode &e : m_episodes) {
            // Not null here, as each itemId was copied from an item of this same library.
            const DemoItem *item = m_library.item(e.itemId);
            // Every string contains the empty one, so without the isEmpty() test an item with no
            // original title, as the episodes are, would match any file name.
            bool hit = fileName.contains(item->name, Qt::CaseInsensitive)
                || (!item->originalTitle.isEmpty() && fileName.contains(item->originalTitle));
            // "Harbor Detectives S01E02.mkv" has no episode title in it, but the series name with
            // season 1 and episode 2 finds "Fog Signals".
            if (!hit && item->type == u"Episode" && mark.hasMatch())
                hit = fileName.contains(item->seriesName, Qt::CaseInsensitive)
                    && mark.captured(1).toInt() == item->parentIndexNumber && mark.captured(2).toInt() == item->indexNumber;
            if (hit)
                matches.append(QJsonObject{{u"episodeId"_qs, e.episodeId}, {u"animeId"_qs, e.animeId},
                                           {u"animeTitle"_qs, e.animeTitle}, {u"episodeTitle"_qs, e.episodeTitle},
                                           {u"type"_qs, item->type == u"Movie" ? u"movie"_qs : u"tvseries"_qs},
                                           {u"shift"_qs, 0.0}});
        }
        // Only a single hit counts as matched; with several, the candidates are still listed for
        // the caller to choose from.
        return json({{u"isMatched"_qs, matches.size() == 1}, {u"matches"_qs, matches}, {u"errorCode"_qs, 0},
                     {u"success"_qs, true}, {u"errorMessage"_qs, QString()}});
    }
    if (path.compare(u"/api/v2/search/episodes", Qt::CaseInsensitive) == 0 && request.method == "GET") {
        const QString anime = value(u"anime"_qs).trimmed();
        // A missing or non-numeric value becomes 0, which means no filter on the episode.
        const int episode = value(u"episode"_qs).toInt();
        QJsonArray animes;
        qint64 current = 0;
        QJsonObject entry;
        QJsonArray episodes;
        // Closes the anime being collected. This grouping needs the episodes of an anime to be
        // neighbours in m_episodes, as the constructor appends them; otherwise one anime would be
        // listed twice.
        auto flush = [&] {
            if (current != 0 && !episodes.isEmpty()) {
                entry.insert(u"episodes"_qs, episodes);
                animes.append(entry);
            }
            episodes = {};
        };
        for (const DemoDanmakuEpisode &e : m_episodes) {
            if (anime.isEmpty() || !e.animeTitle.contains(anime, Qt::CaseInsensitive))
                continue;
            if (episode > 0 && e.episodeNumber != episode)
                continue;
            if (e.animeId != current) {
                flush();
                current = e.animeId;
                entry = {{u"animeId"_qs, e.animeId}, {u"animeTitle"_qs, e.animeTitle},
                         {u"type"_qs, e.episodeId % 10000 == 1 && e.animeTitle == e.episodeTitle ? u"movie"_qs : u"tvseries"_qs}};
            }
            // The public API sends the number as text.
            episodes.append(QJsonObject{{u"episodeId"_qs, e.episodeId}, {u"episodeTitle"_qs, e.episodeTitle},
                                        {u"episodeNumber"_qs, QString::number(e.episodeNumber)}});
        }
        // The loop flushes only when the anime changes, so the last one is still open here.
        flush();
        return json({{u"hasMore"_qs, false}, {u"animes"_qs, animes}, {u"errorCode"_qs, 0}, {u"success"_qs, true}});
    }
    static const QRegularExpression commentPath(QStringLiteral("^/api/v2/comment/(\\d+)$"),
                                                QRegularExpression::CaseInsensitiveOption);
    if (const auto m = commentPath.match(path); m.hasMatch() && request.method == "GET") {
        const qint64 id = m.captured(1).toLongLong();
        for (const DemoDanmakuEpisode &e : m_episodes)
            if (e.episodeId == id)
                return json({{u"count"_qs, e.comments.size()}, {u"comments"_qs, e.comments}});
        // An unknown episode is an empty list with status 200, not an error.
        return json({{u"count"_qs, 0}, {u"comments"_qs, QJsonArray{}}});
    }
    return FakeResponse::json(404, "{\"success\":false,\"errorMessage\":\"not found\"}");
}

} // namespace tavimo::test
