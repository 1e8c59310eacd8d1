// The fast Items reader against the document path it stands in for: on every reply both give
// the same items, or the same error message.

#include "core/errors.h"
#include "server_api/network/http_client.h"
#include "server_api/services/emby_api.h"
#include "server_api/services/items_reply_reader.h"

#include <QFile>
#include <QJsonDocument>
#include <QTest>

using namespace tavimo;

namespace {

// Flattens an item to one line of text, so two reads compare as plain strings and a mismatch shows
// its values in the failure message. A field left out of this line is not compared, so a new item
// field needs adding here.
QString describe(const MediaItem &m)
{
    // Absent gives a bare - while text is put in quotes, so a missing value and the text "-" stay
    // distinct. Seventeen significant digits are enough to tell two different doubles apart.
    const auto opt = [](const auto &v) -> QString {
        if (!v)
            return QStringLiteral("-");
        // The choice is made at compile time because QString::number has no form that takes a
        // QString; decay strips the const reference from the type of *v first.
        if constexpr (std::is_same_v<std::decay_t<decltype(*v)>, QString>)
            return u'"' + *v + u'"';
        else
            return QString::number(*v, 'g', 17);
    };
    QStringList people;
    for (const MediaPerson &p : m.people)
        people << (p.name + u'/' + p.role + u'/' + p.type + u'/' + p.id + u'/' + opt(p.primaryImageTag));
    QStringList ids;
    for (auto it = m.providerIds.cbegin(); it != m.providerIds.cend(); ++it)
        ids << (it.key() + u'=' + it.value());
    return QStringList{m.id, m.name, m.type, m.overview, opt(m.communityRating), opt(m.premiereDate),
                       opt(m.productionYear), opt(m.status), m.genres.join(u'|'), m.tags.join(u'|'),
                       opt(m.runTimeTicks), opt(m.size), opt(m.container), ids.join(u'|'), opt(m.seriesId),
                       m.seriesName, m.seasonName, opt(m.parentIndexNumber), opt(m.indexNumber),
                       m.hasImage ? u"image"_qs : u"no image"_qs, opt(m.parentId),
                       QString::number(m.playbackPositionTicks), m.played ? u"played"_qs : u"unplayed"_qs,
                       m.isFavorite ? u"favourite"_qs : u"-"_qs, people.join(u';')}
        .join(u" # ");
}

// Items and count, or the error message.
QString outcome(const std::function<PagedResult<MediaItem>()> &read)
{
    // Turns a thrown error into text, so a failing read is compared in the same way as a good one.
    // The prefixes "total" and "error:" keep the two from matching each other.
    try {
        const PagedResult<MediaItem> page = read();
        QStringList lines{u"total " + QString::number(page.totalRecordCount)};
        for (const MediaItem &m : page.items)
            lines << describe(m);
        return lines.join(u'\n');
    } catch (const std::exception &e) {
        return u"error: " + QString::fromUtf8(e.what());
    }
}

// Status and headers are fixed, so the body is what varies between the table rows.
HttpResponse reply(const QByteArray &body)
{
    HttpResponse r;
    r.status = 200;
    r.headers.emplaceBack("Content-Type", "application/json; charset=utf-8");
    r.body = body;
    return r;
}

// Stops the run on a missing file. Otherwise it would pass for an empty body, on which both paths
// are expected to agree.
QByteArray fixture(const char *name)
{
    QFile f(QStringLiteral(TAVIMO_EMBY_FIXTURES "/") + QLatin1StringView(name));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", name);
    return f.readAll();
}

// Takes one object or several joined by commas. The count of 7 differs from the number of items
// passed in, so it has to come from the reply and not from the length of the list.
QByteArray items(const QByteArray &itemJson) { return "{\"Items\":[" + itemJson + "],\"TotalRecordCount\":7}"; }

} // namespace

class TestItemsReply : public QObject
{
    Q_OBJECT

private slots:
    // Rows give no expected items. The slot below works those out from the document path; a row
    // states just the body and who should read it.
    void sameAsTheDocumentPath_data()
    {
        QTest::addColumn<QByteArray>("body");
        // Whether the fast reader takes the reply itself rather than handing it back.
        QTest::addColumn<bool>("fast");

        QTest::newRow("emby items") << fixture("emby_items.json") << true;
        QTest::newRow("jellyfin items") << fixture("jellyfin_items.json") << true;
        // The fixture is a bare item, so it is wrapped in a list by hand, here without a total
        // count.
        QTest::newRow("episode detail as a one-item page")
            << "{\"Items\":[" + fixture("jellyfin_episode_detail.json") + "]}" << true;
        // 9223372036854775807 is the largest signed 64-bit value and must still be read; the row
        // "ticks past 64 bits" is one higher and is handed back.
        QTest::newRow("whole numbers written as doubles")
            << items(R"({"Id":"1","ProductionYear":2019.0,"RunTimeTicks":9223372036854775807,"Size":-0,"CommunityRating":7})")
            << true;
        // The null "Genres" must not block the lower-case "genres" that follows it.
        QTest::newRow("nulls everywhere")
            << items(R"({"Id":null,"Name":null,"Overview":null,"CommunityRating":null,"Genres":null,"genres":["Late"],"ProviderIds":null,"UserData":null,"People":null,"ImageTags":null})")
            << true;
        QTest::newRow("genre shapes")
            << items(R"({"Id":"2","GenreItems":[1," x ",{"Name":"Y"},{"name":"y"},{"foo":1},null,true]})") << true;
        QTest::newRow("genre texts deduplicated ignoring case")
            << items(R"({"Id":"3","Genres":[" Drama","drama","Mystery","",  "  "],"Tags":["4K"]})") << true;
        QTest::newRow("provider id values of every kind")
            << items(R"({"Id":"4","ProviderIds":{"Tmdb":603,"Imdb":"tt1","X":null,"Y":{"b":1,"a":2},"Z":[1.5,true]}})")
            << true;
        QTest::newRow("user data read leniently")
            << items(R"({"Id":"5","UserData":{"PlaybackPositionTicks":null,"Played":1,"IsFavorite":true}})") << true;
        // The last item's tag is U+3000, a wide space. Trimming that knows just ASCII blanks would
        // take it for an image.
        QTest::newRow("image flags")
            << items(R"({"Id":"6","ImageTags":{},"BackdropImageTags":[],"PrimaryImageTag":"  "},{"Id":"7","ThumbImageTag":"t"},{"Id":"8","SeriesPrimaryImageTag":5},{"Id":"9","ParentThumbImageTag":"\u3000"})")
            << true;
        // What the first "ImageTags", "Genres" and "ProviderIds" left behind must be dropped when
        // the second arrives. A reader that adds up would keep the image, genre A and the Tmdb id.
        QTest::newRow("duplicate keys: the last one counts")
            << items(R"({"Id":"a","Id":"b","ImageTags":{"Primary":"x"},"ImageTags":{},"Genres":["A"],"Genres":["B"],"ProviderIds":{"Tmdb":"1"},"ProviderIds":{"Imdb":"2"}})")
            << true;
        // The surrogate pair forms one character, and the embedded nul would cut the name short if
        // it passed through a C string.
        QTest::newRow("escapes and wide characters")
            << items("{\"Id\":\"\\u5f71\\ud83d\\ude00\",\"Name\":\"nul\\u0000inside\",\"Overview\":\"line\\nbreak \\\"quoted\\\"\"}")
            << true;
        QTest::newRow("people")
            << items(R"({"Id":"p","People":[{"Name":"Ann","Role":"Hero","Type":"Actor","Id":"11"},{"Name":"Bo"}]})") << true;
        QTest::newRow("no items, no count") << QByteArray("{}") << true;
        QTest::newRow("items null") << QByteArray(R"({"Items":null,"TotalRecordCount":3})") << true;

        // Faults: the document path names them.
        QTest::newRow("count not whole") << QByteArray(R"({"Items":[],"TotalRecordCount":1.5})") << false;
        QTest::newRow("ticks past 64 bits") << items(R"({"RunTimeTicks":9223372036854775808})") << false;
        QTest::newRow("ticks with a fraction") << items(R"({"RunTimeTicks":1.5})") << false;
        QTest::newRow("name not text") << items(R"({"Name":5})") << false;
        // The fast reader gives up at the 5, although the later "ok" is valid. The outcome must
        // still equal the document path's.
        QTest::newRow("wrong kind before the last duplicate") << items(R"({"Name":5,"Name":"ok"})") << false;
        QTest::newRow("position as text") << items(R"({"UserData":{"PlaybackPositionTicks":"5"}})") << false;
        QTest::newRow("image tags as a list") << items(R"({"ImageTags":["x"]})") << false;
        QTest::newRow("person not an object") << items(R"({"People":["Ann"]})") << false;
        QTest::newRow("person field of the wrong kind") << items(R"({"People":[{"Name":1}]})") << false;
        QTest::newRow("items not a list") << QByteArray(R"({"Items":{}})") << false;
        QTest::newRow("an item not an object") << QByteArray(R"({"Items":["x"]})") << false;
        QTest::newRow("top level a list") << QByteArray("[]") << false;
        QTest::newRow("truncated") << QByteArray(R"({"Items":[{"Id":"1"})") << false;
        // C3 opens a two-byte sequence, but 28 is a plain bracket and cannot continue it.
        QTest::newRow("malformed utf-8") << QByteArray("{\"Items\":[{\"Name\":\"\xC3\x28\"}]}") << false;
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF{\"Items\":[]}") << false;
        QTest::newRow("empty body") << QByteArray() << false;
    }

    void sameAsTheDocumentPath()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, fast);
        const HttpResponse r = reply(body);
        const QString reference = outcome([&] {
            const QJsonDocument doc = EmbyApi::decodeJson(r);
            // A list is valid JSON, so decoding alone would accept it. The message is compared as
            // text and must equal the one itemsPageFromReply gives.
            if (!doc.isObject())
                throw FormatError(u"Expected a JSON object"_qs);
            return EmbyApi::itemsPageFromJson(doc.object());
        });
        QCOMPARE(outcome([&] { return EmbyApi::itemsPageFromReply(r); }), reference);
        // Without this check, a fast reader that handed back every reply would still pass the
        // comparison above.
        QCOMPARE(readItemsReplyFast(body).has_value(), fast);
    }

    // E9 is é in ISO-8859-1 but malformed as UTF-8 before a quote, so the name comes out right
    // only if the declared charset is followed.
    void charsetOtherThanUtf8()
    {
        HttpResponse r = reply(QByteArray("{\"Items\":[{\"Name\":\"caf\xE9\"}]}"));
        // Replaces the whole list, so the utf-8 header set by reply() does not remain beside this
        // one.
        r.headers = {{"Content-Type", "application/json; charset=iso-8859-1"}};
        const PagedResult<MediaItem> page = EmbyApi::itemsPageFromReply(r);
        // value(0) yields a default item for an empty page, so that case ends as a failed
        // comparison and not as an out-of-range access.
        QCOMPARE(page.items.value(0).name, u"café"_qs);
    }
};

QTEST_GUILESS_MAIN(TestItemsReply)
#include "tst_items_reply.moc"
