/*
 * Exercises the desktop media card in three layers: the label helpers as plain functions, the
 * card's text and picture loading, and the grid that lays cards out. Cards are driven through one
 * DesktopMediaCardInputs value, given at construction and replaced with setInputs. The picture
 * tests point a card at a local fake HTTP server and read its request log, so they check which
 * addresses were fetched and in what order, as well as what ended up on screen. Loading is
 * asynchronous, hence the QTRY macros around anything that depends on a reply.
 */
#include "fake_http_server.h"
#include "temp_app_dirs.h"

#include "app/desktop_ui/panels/desktop_card_grid.h"
#include "app/desktop_ui/panels/desktop_media_card.h"
#include "app/desktop_ui/panels/media_labels.h"
#include "server_adapters/tavimo_emby_adapter.h"

#include <QBuffer>
#include <QScrollBar>
#include <QUrlQuery>
#include <QImage>
#include <QTest>

using namespace tavimo;
using tavimo::test::FakeHttpServer;
using tavimo::test::FakeResponse;

// The data tables below use both types as columns, which QTest handles through the meta type
// system. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(tavimo::MediaItem)
Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {

// An absent date or runtime stays an empty optional, which is a different input from a runtime of
// 0; the label rows use both.
MediaItem media(const QString &type, std::optional<QString> premiere = {}, std::optional<qint64> runtime = {},
                qint64 position = 0, bool played = false)
{
    MediaItem m;
    m.id = u"i1"_qs;
    m.name = u"Item"_qs;
    m.type = type;
    m.premiereDate = premiere;
    m.runTimeTicks = runtime;
    m.playbackPositionTicks = position;
    m.played = played;
    return m;
}

// Ticks in one second, so a tick is 100 ns. Being qint64, it also makes the products in the rows
// below 64-bit: an hour is already 36,000,000,000 ticks.
constexpr qint64 second = 10'000'000;

// Encodes a plain red picture in memory. Red is the colour looked for in the grabbed card, and at
// 8 by 12 pixels the picture has to be scaled to fill a card's image area.
QByteArray png()
{
    QImage image(8, 12, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Session for a server at the given base. The prefix set here is why the fake routes start with
// /emby/, and the trailing slash is dropped so that the base can be followed by a path.
ServerAccess accessTo(const QUrl &base)
{
    ServerAccess access;
    access.adapter = std::make_shared<TavimoEmbyAdapter>(MediaServerType::Emby, u"dev"_qs);
    access.session.baseUrl = base.toString(QUrl::StripTrailingSlash);
    access.session.apiPrefix = u"emby"_qs;
    access.session.token = u"tok"_qs;
    access.session.userId = u"u"_qs;
    return access;
}

// "id/Type" of a picture request path such as /emby/Items/ep/Images/Thumb.
QString pictureOf(const QString &path)
{
    // The example splits into emby, Items, ep, Images, Thumb, so parts 2 and 4 give "ep/Thumb". A
    // shorter path comes back whole and so shows up readably in a failed comparison.
    const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    return parts.size() >= 5 ? parts.at(2) + u'/' + parts.at(4) : path;
}

} // namespace

class TestDesktopMediaCard : public QObject
{
    Q_OBJECT
    std::unique_ptr<test::TempAppDirs> m_dirs;

private slots:
    // Runs once before the other slots. The member keeps the directories for the life of the test
    // object, so every test here works in the same ones.
    void initTestCase() { m_dirs = std::make_unique<test::TempAppDirs>(); }

    void labels_data()
    {
        QTest::addColumn<MediaItem>("item");
        QTest::addColumn<QString>("year");
        QTest::addColumn<QString>("runtime");
        QTest::addColumn<double>("progress");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("subtitle");
        // The year is the first four characters of the date, and the runtime is cut to whole
        // minutes: 45 min 59 s reads 45m, not 46m.
        QTest::newRow("iso date, unplayed") << media(u"Movie"_qs, u"2019-05-01T00:00:00Z"_qs, (45 * 60 + 59) * second)
                                            << u"2019"_qs << u"45m"_qs << 0.0 << u"Movie"_qs << u"2019 · Now"_qs;
        // The type is trimmed and capitalised. A runtime of 0 gives no label, and with no year the
        // subtitle is the played state alone, without a separator.
        QTest::newRow("no date, played") << media(u" series "_qs, {}, 0, 0, true) << QString() << QString() << 0.0
                                         << u"Series"_qs << u"Played"_qs;
        // The date isn't validated: the first four characters are taken whatever follows them.
        QTest::newRow("59m59s") << media(u"Episode"_qs, u"1999xx"_qs, (59 * 60 + 59) * second) << u"1999"_qs
                                << u"59m"_qs << 0.0 << u"Episode"_qs << u"1999 · Now"_qs;
        // Text shorter than four characters is kept whole. From 3600 s on the hours appear, and
        // the minutes stay even when they are 0.
        QTest::newRow("exactly an hour") << media(u"Season"_qs, u"abc"_qs, 3600 * second) << u"abc"_qs << u"1h 0m"_qs
                                         << 0.0 << u"Season"_qs << u"abc · Now"_qs;
        // 7500 s is 2 h 5 min, and 3750 of 7500 gives 0.5. A half watched item still reads Now, as
        // only the played flag changes that word.
        QTest::newRow("2h5m, half watched") << media(u"Movie"_qs, {}, 7500 * second, 3750 * second) << QString()
                                            << u"2h 5m"_qs << 0.5 << u"Movie"_qs << u"Now"_qs;
        // A known runtime under a minute still gets a label, 0m, unlike a missing one.
        QTest::newRow("30s") << media(u"Movie"_qs, {}, 30 * second) << QString() << u"0m"_qs << 0.0 << u"Movie"_qs
                             << u"Now"_qs;
        // Less than one whole second counts as no runtime, so the label is empty where 30 s gives
        // 0m.
        QTest::newRow("half a second") << media(u"Movie"_qs, {}, second / 2) << QString() << QString() << 0.0
                                       << u"Movie"_qs << u"Now"_qs;
        // 99 s into a 10 s item would be 9.9, so the progress is capped at 1.
        QTest::newRow("position past the end") << media(u"Trailer"_qs, {}, 10 * second, 99 * second) << QString()
                                               << u"0m"_qs << 1.0 << u"Trailer"_qs << u"Now"_qs;
        // With a position but no runtime there is nothing to divide by, and the progress is 0. An
        // empty type falls back to Media.
        QTest::newRow("empty type") << media(QString(), {}, {}, 5 * second) << QString() << QString() << 0.0
                                    << u"Media"_qs << u"Now"_qs;
    }
    void labels()
    {
        QFETCH(MediaItem, item);
        QFETCH(QString, year);
        QFETCH(QString, runtime);
        QFETCH(double, progress);
        QFETCH(QString, type);
        QFETCH(QString, subtitle);
        QCOMPARE(mediaYear(item), year);
        QCOMPARE(mediaRuntimeLabel(item), runtime);
        // For doubles QCOMPARE allows a relative error only, so the rows that expect 0.0 need an
        // exact zero.
        QCOMPARE(mediaProgress(item), progress);
        QCOMPARE(mediaTypeLabel(item), type);
        QCOMPARE(mediaCardSubtitle(item), subtitle);
    }

    // An episode shows its own number and a season its parent index number, here 2 and not 1, with
    // an S in front. An episode number of 0 counts as none, and a movie gets no badge even with
    // both numbers set.
    void badges_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<std::optional<qint64>>("index");
        QTest::addColumn<std::optional<qint64>>("parentIndex");
        QTest::addColumn<bool>("show");
        QTest::addColumn<QString>("badge");
        QTest::newRow("episode 7") << u"Episode"_qs << std::optional<qint64>(7) << std::optional<qint64>() << true << u"7"_qs;
        QTest::newRow("season 2") << u" season"_qs << std::optional<qint64>(1) << std::optional<qint64>(2) << true << u"S2"_qs;
        QTest::newRow("episode 0") << u"Episode"_qs << std::optional<qint64>(0) << std::optional<qint64>(1) << true << QString();
        QTest::newRow("movie") << u"Movie"_qs << std::optional<qint64>(3) << std::optional<qint64>(3) << true << QString();
        QTest::newRow("badge off") << u"Episode"_qs << std::optional<qint64>(7) << std::optional<qint64>() << false << QString();
    }
    void badges()
    {
        QFETCH(QString, type);
        QFETCH(std::optional<qint64>, index);
        QFETCH(std::optional<qint64>, parentIndex);
        QFETCH(bool, show);
        QFETCH(QString, badge);
        DesktopMediaCardInputs in;
        in.item = media(type);
        in.item.indexNumber = index;
        in.item.parentIndexNumber = parentIndex;
        in.showBadge = show;
        DesktopMediaCard card(in);
        QCOMPARE(card.badgeText(), badge);
    }

    // A blank name falls back to Untitled, and a given title is trimmed and wins over the item's
    // name. The subtitle line count is kept within 1 to 3, so 0 becomes 1 and 5 becomes 3.
    void titlesAndSubtitleLines()
    {
        DesktopMediaCardInputs in;
        in.item = media(u"Movie"_qs);
        in.item.name = u"  "_qs;
        in.subtitleMaxLines = 0;
        DesktopMediaCard card(in);
        QCOMPARE(card.titleText(), u"Untitled"_qs);
        QCOMPARE(card.subtitleLines(), 1);
        in.subtitleMaxLines = 5;
        in.title = u" Given "_qs;
        in.subtitle = u"Sub"_qs;
        card.setInputs(in);
        QCOMPARE(card.subtitleLines(), 3);
        QCOMPARE(card.titleText(), u"Given"_qs);
        QCOMPARE(card.subtitleText(), u"Sub"_qs);
        // A position of 0 shows no progress bar even when asked for.
        in.showProgress = true;
        // With the runtime known, the position is the one thing still missing: 0 of 100 ticks
        // hides the bar, 50 of 100 shows it.
        in.item.runTimeTicks = 100;
        card.setInputs(in);
        QVERIFY(!card.progressShown());
        in.item.playbackPositionTicks = 50;
        card.setInputs(in);
        QVERIFY(card.progressShown());
    }

    // The addresses go through the episode's own pictures and then the series' ones. Once the
    // series id is trimmed it equals the parent id, so the list must hold that item once: six
    // entries, not nine. Nothing is fetched here; only the strings are compared.
    void candidatesOfAnEpisode()
    {
        const ServerAccess access = accessTo(QUrl(u"http://127.0.0.1:9"_qs));
        MediaItem ep = media(u"Episode"_qs);
        ep.id = u"ep"_qs;
        ep.parentId = u"show"_qs; // the parent is the series itself
        ep.seriesId = u" show "_qs;
        QStringList got;
        for (const QString &url : DesktopMediaCard::imageCandidates(ep, access, u"Primary"_qs))
            got << pictureOf(QUrl(url).path()) + u'@' + QUrlQuery(QUrl(url)).queryItemValue(u"maxWidth"_qs);
        QCOMPARE(got, (QStringList{u"ep/Primary@560"_qs, u"ep/Thumb@560"_qs, u"ep/Backdrop@920"_qs,
                                   u"show/Primary@560"_qs, u"show/Thumb@560"_qs, u"show/Backdrop@920"_qs}));
        // Without server access there is no address to build, and a default item has none either.
        QVERIFY(DesktopMediaCard::imageCandidates(ep, std::nullopt, u"Primary"_qs).isEmpty());
        MediaItem bare;
        QVERIFY(DesktopMediaCard::imageCandidates(bare, access, u"Primary"_qs).isEmpty());
        // A backdrop is asked for at its own width and without the extra primary kinds.
        const QStringList backdrop = DesktopMediaCard::imageCandidates(ep, access, u" Backdrop "_qs);
        QCOMPARE(pictureOf(QUrl(backdrop.first()).path()), u"ep/Backdrop"_qs);
        QCOMPARE(QUrlQuery(QUrl(backdrop.first())).queryItemValue(u"maxWidth"_qs), u"920"_qs);
        QCOMPARE(backdrop.size(), 4);
    }

    // Failing addresses are walked in order, each fetched once; the first that loads stays, and a
    // new list starts again at its first address.
    void imageChainAdvancesOnFailure()
    {
        // All item pictures answer 404 except season/Thumb, which is fifth in the chain. A correct
        // walk therefore makes four failed requests and one that loads.
        FakeHttpServer server;
        server.on("GET", u"/emby/Items/*"_qs, FakeResponse::text(404, "no"));
        FakeResponse picture = FakeResponse::text(200, png(), "image/png");
        server.on("GET", u"/emby/Items/season/Images/Thumb"_qs, picture);
        const ServerAccess access = accessTo(server.baseUrl());
        MediaItem ep = media(u"Episode"_qs);
        ep.id = u"ep"_qs;
        ep.name = u"Pilot"_qs;
        ep.parentId = u"season"_qs;
        ep.seriesId = u"series"_qs;
        DesktopMediaCardInputs in;
        in.item = ep;
        in.access = access;
        DesktopMediaCard card(in);
        card.resize(card.sizeHint());
        card.show();
        // Also ends when the last candidate, index 6, has failed, so a broken chain is reported by
        // the comparisons below instead of by a timeout.
        QTRY_VERIFY(card.image().image() || (card.image().failed() && card.image().index() == 6));
        QStringList asked;
        for (const auto &r : server.requests())
            asked << pictureOf(r.path);
        QCOMPARE(asked, (QStringList{u"ep/Primary"_qs, u"ep/Thumb"_qs, u"ep/Backdrop"_qs, u"season/Primary"_qs,
                                     u"season/Thumb"_qs}));
        // Indexes count from 0, so 4 is season/Thumb. The exact list above also shows that the
        // series pictures were not asked for once one had loaded.
        QCOMPARE(card.image().index(), 4);
        QCOMPARE(server.requests().first().header("User-Agent").isEmpty(), false);

        // Every address fails: the name stays on the fallback; nothing is asked twice.
        server.clearRequests();
        // All three ids change, so none of the new addresses matches one from the first walk and
        // season/Thumb is out of reach.
        MediaItem other = ep;
        other.id = u"x"_qs;
        other.parentId = u"y"_qs;
        other.seriesId = u"z"_qs;
        in.item = other;
        card.setInputs(in);
        // Checked before any event runs: setInputs itself puts the chain back to its start.
        QCOMPARE(card.image().index(), 0);
        QTRY_COMPARE(server.requests().size(), 7);
        QTRY_VERIFY(card.image().failed() && card.image().index() == 6);
        QVERIFY(!card.image().image());
        // Leaves time for a stray retry to reach the server before the requests are counted again.
        QTest::qWait(50);
        QCOMPARE(server.requests().size(), 7);
    }

    // The picture is decoded at the image area's size; a resized card keeps showing it while the
    // new size is made from the stored copy, never fetched again.
    void pictureComesAtTheImageAreaSize()
    {
        FakeHttpServer server;
        server.on("GET", u"/emby/Items/*"_qs, FakeResponse::text(200, png(), "image/png"));
        DesktopMediaCardInputs in;
        in.item = media(u"Movie"_qs);
        in.item.id = u"sized"_qs;
        in.access = accessTo(server.baseUrl());
        // Never shown, so never focused: no overlay over the picture.
        DesktopMediaCard card(in);
        card.resize(card.sizeHint());
        // Image area in device pixels. As a lambda it is worked out anew at each use, so it
        // follows the later resize.
        const auto areaPixels = [&] { return (card.imageRect().size() * card.devicePixelRatioF()).toSize(); };
        QTRY_VERIFY(card.image().image());
        QCOMPARE(card.image().image()->size(), areaPixels());
        const QImage shot = card.grab().toImage();
        // The grabbed image is addressed in device pixels while imageRect is in logical ones,
        // hence the factor.
        QCOMPARE(shot.pixelColor(card.imageRect().center().toPoint() * shot.devicePixelRatio()), QColor(Qt::red));

        card.show();
        card.resize(220, DesktopMediaCard::heightFor(220, in.aspectRatio, true, 1));
        // No event has been handled since the resize, so this must still be the old picture; the
        // new size is only waited for on the next line.
        QVERIFY(card.image().image());
        QTRY_COMPARE(card.image().image()->size(), areaPixels());
        // Counts from the start of the test: the first load is the only request, and the resize
        // added none.
        QCOMPARE(server.requests().size(), 1);
    }

    // The count is the width divided by the divisor, rounded down and held between min and max.
    // 487 / 244 is just under 2 and gives 1, 300 / 176 gives 1 but is raised to 2, and 3000 / 244
    // gives 12 but is cut to 6. At exact multiples, 1464 and 1408, the full count is reached.
    void gridColumns_data()
    {
        QTest::addColumn<double>("divisor");
        QTest::addColumn<int>("min");
        QTest::addColumn<int>("max");
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("columns");
        QTest::newRow("continue 700") << 244.0 << 1 << 6 << 700.0 << 2;
        QTest::newRow("continue 487") << 244.0 << 1 << 6 << 487.0 << 1;
        QTest::newRow("continue 1464") << 244.0 << 1 << 6 << 1464.0 << 6;
        QTest::newRow("continue 3000") << 244.0 << 1 << 6 << 3000.0 << 6;
        QTest::newRow("favourites 400") << 176.0 << 2 << 8 << 400.0 << 2;
        QTest::newRow("favourites 300") << 176.0 << 2 << 8 << 300.0 << 2;
        QTest::newRow("favourites 1000") << 176.0 << 2 << 8 << 1000.0 << 5;
        QTest::newRow("favourites 1408") << 176.0 << 2 << 8 << 1408.0 << 8;
    }
    void gridColumns()
    {
        QFETCH(double, divisor);
        QFETCH(int, min);
        QFETCH(int, max);
        QFETCH(double, width);
        QFETCH(int, columns);
        DesktopCardGrid::Layout layout;
        layout.columnDivisor = divisor;
        layout.minColumns = min;
        layout.maxColumns = max;
        QCOMPARE(DesktopCardGrid::columnsFor(layout, width), columns);
    }

    // Only the rows in view have cards, and scrolling hands them on.
    void gridMakesCardsForTheRowsInView()
    {
        DesktopCardGrid grid(DesktopCardGrid::Layout{176, 2, 8, 0.58, 16, 16});
        grid.resize(1000, 700);
        QStringList names;
        // The grid gets a count and a function that makes the inputs for an index, so 10000 items
        // need no list of 10000 inputs. The id carries the index, which lets the checks below tell
        // which items are on screen.
        grid.setCards(10000, [](int i) {
            DesktopMediaCardInputs in;
            in.item.id = QString::number(i);
            in.item.name = u"Item "_qs + QString::number(i);
            return in;
        });
        grid.show();
        QVERIFY(grid.columns() == 5);
        const int shown = int(grid.visibleCards().size());
        // Five columns and at most four rows in 700 pixels of height, so no more than 20 cards
        // exist out of 10000.
        QVERIFY(shown > 0 && shown <= 5 * 4);
        QCOMPARE(grid.visibleCards().first()->inputs().item.id, u"0"_qs);
        grid.verticalScrollBar()->setValue(grid.verticalScrollBar()->maximum());
        // Read straight after the scroll with no events in between, so the cards must be handed on
        // within the scroll bar change itself. The visible cards are in item order, which puts
        // 9999 last.
        QCOMPARE(grid.visibleCards().last()->inputs().item.id, u"9999"_qs);
        QVERIFY(grid.visibleCards().size() <= 5 * 4);
    }
};

// Creates the application object that widgets need before running the slots. The moc output is
// included after it because the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(TestDesktopMediaCard)
#include "tst_desktop_media_card.moc"
