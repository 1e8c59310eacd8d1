/*
 * Tests the desktop home and its related pages against a demo server, together with the static
 * helpers that compute their texts, sizes, glides and cover lists. Page tests build a HomeFixture,
 * wait until the controller's loads have ended, and then act through the callbacks in the cards'
 * inputs or through simulated clicks. Results are read from the page's widgets, the lists the
 * fixture fills, the controller's messages, and the requests and user data held by the server.
 * Since loads and marks are asynchronous, most checks after an action wait with the QTRY macros.
 */
#include "../app/app_fixture.h"
#include "demo_media_server.h"

#include "app/desktop_ui/pages/desktop_continue_watching_page.h"
#include "app/desktop_ui/pages/desktop_favorites_items_page.h"
#include "app/desktop_ui/pages/desktop_home_sections.h"
#include "app/desktop_ui/pages/desktop_library_page.h"
#include "app/desktop_ui/pages/desktop_palette_text.h"
#include "server_adapters/tavimo_emby_adapter.h"
#include "ui/theme_scope.h"

#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QSignalSpy>
#include <QTest>
#include <QVariantAnimation>
#include <QWheelEvent>

using namespace tavimo;
using tavimo::test::await;
using tavimo::test::DemoMediaServer;
using tavimo::test::StateFixture;

// Lets these types be held in a QVariant; MediaItem is a column type in continueTexts_data.
Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(tavimo::MediaItem)

namespace {

// One second in ticks of 100 ns.
constexpr qint64 second = 10'000'000;

// The demo server, the state entered into it, and a themed window for the pages.
struct HomeFixture
{
    // Members are destroyed in reverse order, so the window and its child pages go before the
    // state, and the state before the server.
    DemoMediaServer server{{.makeClips = false}};
    StateFixture f;
    QWidget window;
    QList<MediaItem> opened;
    QStringList libraryOpens;

    HomeFixture()
    {
        await(f.state.replaceServers({demoServerProfile(server)}, server.serverId()));
        await(f.state.appearanceSettings().setDesktopUiLanguage(u"enUs"_qs));
        new ThemeScope(&window, AppTheme::dark(false, std::nullopt, UiTemplate::MinimalCovers));
        window.resize(1280, 900);
    }

    // The page is a child of the window, which deletes it. Its actions write to opened and
    // libraryOpens, so a test can see what a tap led to.
    DesktopLibraryPage *home(DesktopHomeTab tab = DesktopHomeTab::home)
    {
        DesktopLibraryPageActions actions;
        actions.openItem = [this](const MediaItem &item) { opened << item; };
        // A QCoro task starts running when called and this one never suspends, so the entry is in
        // the list once the call returns.
        actions.openLibraryItems = [this](QString id, QString title) -> QCoro::Task<> {
            libraryOpens << id + u':' + title;
            co_return;
        };
        auto *page = new DesktopLibraryPage(f.state, tab, DesktopUiLanguage::enUs, 0, actions, &window);
        page->resize(window.size());
        window.show();
        return page;
    }

    // Waits until the home's loads have ended.
    static bool settled(DesktopLibraryPage *page)
    {
        // The continue rail loads under its own flag, so both must be down. Callers also wait for
        // the rail count, because ended loads alone don't show that the rails are built.
        return !page->controller()->loading() && !page->controller()->continueRailLoading();
    }
};

// Joins title and subtitle with a bar; as the subtitle may hold one too, a card reads like "Harbor
// Detectives|S01E02 | 00:09".
QStringList cardTitles(const DesktopPosterRail *rail)
{
    QStringList out;
    for (const DesktopMediaCard *card : rail->cards())
        out << card->titleText() + u'|' + card->subtitleText();
    return out;
}

// Returns the first rail with exactly this title, or null. Tests look the rail up again after a
// change instead of keeping the pointer, since a refresh may rebuild the rails.
DesktopPosterRail *railTitled(DesktopLibraryPage *page, const QString &title)
{
    for (DesktopPosterRail *rail : page->rails())
        if (rail->inputs().title == title)
            return rail;
    return nullptr;
}

// The type and series name are padded with blanks on purpose: the expected "Harbor" and "S01E05"
// come out only if both are trimmed.
MediaItem episode(std::optional<qint64> season, std::optional<qint64> number, qint64 position)
{
    MediaItem m;
    m.id = u"e"_qs;
    m.name = u"Pilot"_qs;
    m.type = u" Episode "_qs;
    m.seriesName = u" Harbor "_qs;
    m.parentIndexNumber = season;
    m.indexNumber = number;
    m.playbackPositionTicks = position;
    return m;
}

} // namespace

class TestDesktopHome : public QObject
{
    Q_OBJECT
private slots:
    // Hours appear from one hour on and are not cut to two digits; below that the text is minutes
    // and seconds. For example, 3723 s is 3600 + 2 * 60 + 3, so 01:02:03. A negative count reads
    // as zero.
    void ticks_data()
    {
        QTest::addColumn<qint64>("ticks");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << u"00:00"_qs;
        QTest::newRow("negative") << qint64(-5) << u"00:00"_qs;
        QTest::newRow("500 s") << 500 * second << u"08:20"_qs;
        // 4,000,000,000 ticks no longer fit a signed 32-bit integer and the next row's
        // 40,000,000,000 not even an unsigned one, so narrowing the count would show here.
        QTest::newRow("400 s") << qint64(4'000'000'000) << u"06:40"_qs;
        QTest::newRow("4000 s") << qint64(40'000'000'000) << u"01:06:40"_qs;
        QTest::newRow("3723 s") << 3723 * second << u"01:02:03"_qs;
        QTest::newRow("100 h") << 360000 * second << u"100:00:00"_qs;
    }
    void ticks()
    {
        QFETCH(qint64, ticks);
        QFETCH(QString, text);
        QCOMPARE(DesktopLibraryController::formatTicksShort(ticks), text);
    }

    // An episode is titled by its series and its subtitle starts with the season and episode code,
    // followed by the resume position. Numbers are padded to two digits but not shortened, so
    // season 123 gives S123E02.
    void continueTexts_data()
    {
        QTest::addColumn<MediaItem>("item");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("S01E05") << episode(1, 5, (12 * 60 + 34) * second) << u"Harbor"_qs << u"S01E05 | 12:34"_qs;
        QTest::newRow("season 123") << episode(123, 2, 0) << u"Harbor"_qs << u"S123E02 | 00:00"_qs;
        // Without a season the whole code is dropped, even though the episode number is known.
        QTest::newRow("no numbers") << episode({}, 3, 61 * second) << u"Harbor"_qs << u"01:01"_qs;
        // The movie keeps the season, number and series name from episode(), so this row shows
        // that the type decides: it takes its own name and gets no code.
        MediaItem movie = episode(1, 1, 5 * second);
        movie.type = u"Movie"_qs;
        QTest::newRow("movie") << movie << u"Pilot"_qs << u"00:05"_qs;
        MediaItem bare = episode(1, 1, 0);
        // With the series name empty and the item's name blank, the title falls back to dashes,
        // while the code is still shown.
        bare.seriesName.clear();
        bare.name = u"  "_qs;
        QTest::newRow("no names") << bare << u"--"_qs << u"S01E01 | 00:00"_qs;
    }
    void continueTexts()
    {
        QFETCH(MediaItem, item);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        QCOMPARE(DesktopLibraryController::continueTitle(item), title);
        QCOMPARE(DesktopLibraryController::continueSubtitle(item), subtitle);
        // The grid page must give the same subtitle as the home rail for the same item.
        QCOMPARE(DesktopContinueWatchingPage::itemSubtitle(item), subtitle);
    }

    // One sorted list per server; blank and repeated entries are dropped when restored.
    void favouritesStore()
    {
        StateFixture f;
        // No server is active yet, so the key ends in "none"; after the next line it ends in the
        // server's id.
        QCOMPARE(DesktopLibraryController::favoriteStorageKey(f.state), u"desktopFavoriteIds_v1:none"_qs);
        f.state.setActiveServerInfo(test::server(u"A"_qs, MediaServerType::Emby, u"http://127.0.0.1:9"_qs));
        const QString keyA = u"desktopFavoriteIds_v1:A"_qs;
        QCOMPARE(DesktopLibraryController::favoriteStorageKey(f.state), keyA);
        // The padded " a " and the plain "a" count as one id and the empty entry is dropped, which
        // leaves a and b.
        f.store.setStringList(keyA, {u" a "_qs, u""_qs, u"b"_qs, u"a"_qs});
        DesktopLibraryController c(f.state, DesktopHomeTab::favorites, DesktopUiLanguage::enUs);
        c.restoreFavoriteIds();
        QCOMPARE(c.favoriteIds(), (QSet<QString>{u"a"_qs, u"b"_qs}));
        // A toggle writes the whole set back, so the cleaned and sorted ids replace the raw list
        // stored above.
        c.toggleFavorite(u"c"_qs);
        QCOMPARE(f.store.getStringList(keyA), (QStringList{u"a"_qs, u"b"_qs, u"c"_qs}));
        // Toggling twice adds and then removes the id, so the stored list ends as it was.
        c.toggleFavorite(u"Z"_qs);
        c.toggleFavorite(u"Z"_qs);
        QCOMPARE(f.store.getStringList(keyA), (QStringList{u"a"_qs, u"b"_qs, u"c"_qs}));
        MediaItem a, x;
        a.id = u"a"_qs;
        x.id = u"x"_qs;
        // On the favourites tab the filter keeps a and drops x, which was never marked.
        QCOMPARE(c.applyActiveTabFilter({x, a}).size(), 1);

        f.state.setActiveServerInfo(test::server(u"B"_qs, MediaServerType::Emby, u"http://127.0.0.1:9"_qs));
        // A new controller reads the key of the server that is active now, so A's favourites must
        // not show up under B.
        DesktopLibraryController other(f.state, DesktopHomeTab::favorites, DesktopUiLanguage::enUs);
        other.restoreFavoriteIds();
        QVERIFY(other.favoriteIds().isEmpty());
        QVERIFY(!other.isFavorite(u"a"_qs));
    }

    // The demo server's home: its libraries, the continue rail with its episode texts, one rail
    // per library; opening a library goes through the workspace's action.
    void homeShowsTheServersLibrariesAndRails()
    {
        HomeFixture h;
        DesktopLibraryPage *page = h.home();
        // Checked before the event loop runs again, while the loads started by the page are still
        // pending.
        QVERIFY(page->showsProgress());
        // Three rails are the continue rail plus one each for Movies and Shows.
        QTRY_VERIFY(HomeFixture::settled(page) && page->rails().size() == 3);
        QTRY_COMPARE(page->categoryStrip()->cards().size(), 2);
        QCOMPARE(page->categoryStrip()->cards().at(0)->name(), u"Movies"_qs);
        DesktopPosterRail *cont = railTitled(page, u"Continue"_qs);
        QVERIFY(cont);
        const QStringList continueCards = cardTitles(cont);
        QVERIFY2(continueCards.contains(u"Harbor Detectives|S01E02 | 00:09"_qs), qPrintable(continueCards.join(u", ")));
        // Continue cards offer the played button and use wide 16:9 pictures; the library cards
        // checked below have a badge and 2:3 posters but no such button.
        QVERIFY(cont->cards().first()->inputs().onTogglePlayed);
        QVERIFY(cont->viewAll()->hasAction());
        DesktopPosterRail *movies = railTitled(page, u"Movies"_qs);
        QVERIFY(movies && !movies->cards().isEmpty());
        QVERIFY(!movies->cards().first()->inputs().onTogglePlayed);
        QVERIFY(movies->cards().first()->inputs().showBadge);
        QCOMPARE(movies->cards().first()->inputs().aspectRatio, 2.0 / 3.0);
        QCOMPARE(cont->cards().first()->inputs().aspectRatio, 16.0 / 9.0);

        movies->cards().first()->inputs().onTap();
        QCOMPARE(h.opened.size(), 1);
        // Choosing a library centres its card, then opens it.
        QTest::mouseClick(page->categoryStrip()->cards().at(1), Qt::LeftButton);
        QCOMPARE(h.libraryOpens, QStringList{u"lib-shows:Shows"_qs});

        // Every library hidden: the strip's empty text and the closing line; the continue rail stays.
        await(h.f.state.toggleLibraryHidden(u"lib-movies"_qs));
        await(h.f.state.toggleLibraryHidden(u"lib-shows"_qs));
        QTRY_COMPARE(page->rails().size(), 1);
        // With no library left to show, the strip has no scroll area at all, so callers must allow
        // for a null scroller.
        QVERIFY(!page->categoryStrip()->scroller());
        QVERIFY(page->widget()->findChildren<QWidget *>().size() > 0);
        bool closing = false;
        for (auto *text : page->widget()->findChildren<DesktopPaletteText *>())
            closing = closing || text->text() == u"No visible libraries"_qs;
        QVERIFY(closing);
    }

    // A failed library list shows the state's error while no library is visible, with Retry.
    void errorBannerWhileNoLibraryIsVisible()
    {
        HomeFixture h;
        // The fault is set after the fixture has logged in and before the page exists, so the
        // page's first library request is the one that fails.
        h.server.setFault(u"/Users/*/Views"_qs, {.status = 500});
        DesktopLibraryPage *page = h.home();
        QTRY_VERIFY(HomeFixture::settled(page));
        QTRY_VERIFY(page->controller()->shownError());
        QVERIFY(page->widget()->findChild<DesktopErrorBanner *>());
        // The fault has to be gone before Retry is clicked, or the second load would fail like the
        // first.
        h.server.clearFaults();
        auto *retry = page->widget()->findChild<QPushButton *>(u"desktopErrorRetry"_qs);
        QVERIFY(retry);
        QTest::mouseClick(retry, Qt::LeftButton);
        QTRY_VERIFY(HomeFixture::settled(page) && page->rails().size() == 3);
        QVERIFY(!page->controller()->shownError());
        QVERIFY(!page->widget()->findChild<DesktopErrorBanner *>());
    }

    // A double click on a card's played button sends one request; the success note follows.
    void playedMarkSendsOneRequest()
    {
        HomeFixture h;
        DesktopLibraryPage *page = h.home();
        QTRY_VERIFY(HomeFixture::settled(page) && page->rails().size() == 3);
        DesktopMediaCard *card = railTitled(page, u"Continue"_qs)->cards().first();
        const QString id = card->inputs().item.id;
        const bool wasPlayed = card->inputs().item.played;
        QSignalSpy messages(page->controller(), &DesktopLibraryController::message);
        h.server.clearRequests();
        // The callback is copied, as are the id and played state above, so that nothing below
        // depends on this card outliving the refresh that follows a mark.
        const auto action = card->inputs().onTogglePlayed;
        QVERIFY(action);
        action();
        // The second call arrives while the first is still unanswered. The item is busy then, so
        // the call is dropped, and the count of one request further down proves it.
        action();
        QVERIFY(page->controller()->isBusy(id));
        QTRY_COMPARE(messages.size(), 1);
        QCOMPARE(messages.first().at(0).toString(), wasPlayed ? u"Marked as unwatched"_qs : u"Marked as watched"_qs);
        QCOMPARE(messages.first().at(1).toInt(), 1200);
        QCOMPARE(h.server.requestsTo(u"/Users/*/Items/" + id + u"/UserData").size(), 1);
        QVERIFY(!page->controller()->isBusy(id));
        QCOMPARE(h.server.library().userData(id).played, !wasPlayed);
        // The resume position is cleared along with the change of the mark.
        QCOMPARE(h.server.library().userData(id).positionTicks, 0);

        // A refused mark reports the server's failure.
        h.server.setFault(u"/Users/*/Items/*/UserData"_qs, {.status = 500});
        // The refresh after the first mark may have replaced the rail or its cards, so the wait
        // looks them up anew rather than using the old card pointer.
        QTRY_VERIFY(!railTitled(page, u"Continue"_qs)->cards().isEmpty()
                    && railTitled(page, u"Continue"_qs)->cards().first()->inputs().onTogglePlayed);
        railTitled(page, u"Continue"_qs)->cards().first()->inputs().onTogglePlayed();
        QTRY_COMPARE(messages.size(), 2);
        QVERIFY(messages.last().at(0).toString().startsWith(u"Failed to update: "_qs));
    }

    // The page is left while a played mark is in flight; the answer then lands. The mark still
    // refreshes the app state's home, without the page.
    void leftWhileAPlayedMarkRuns_data()
    {
        QTest::addColumn<bool>("continuePage");
        QTest::newRow("home, continue rail") << false;
        QTest::newRow("continue watching page") << true;
    }
    void leftWhileAPlayedMarkRuns()
    {
        QFETCH(bool, continuePage);
        HomeFixture h;
        QWidget *page = nullptr;
        // Both branches fill this with a card's played callback, so the steps after them are the
        // same for either page.
        std::function<void()> mark;
        if (continuePage) {
            auto *grid = new DesktopContinueWatchingPage(h.f.state, DesktopUiLanguage::enUs, {}, &h.window);
            grid->resize(h.window.size());
            h.window.show();
            QTRY_VERIFY(!grid->loading() && grid->grid() && !grid->grid()->visibleCards().isEmpty());
            mark = grid->grid()->visibleCards().first()->inputs().onTogglePlayed;
            page = grid;
        } else {
            DesktopLibraryPage *home = h.home();
            QTRY_VERIFY(HomeFixture::settled(home) && railTitled(home, u"Continue"_qs)
                        && !railTitled(home, u"Continue"_qs)->cards().isEmpty());
            mark = railTitled(home, u"Continue"_qs)->cards().first()->inputs().onTogglePlayed;
            page = home;
        }
        QVERIFY(mark);
        // The delay holds the answer back for 300 ms, which leaves time to delete the page while
        // the request is open.
        h.server.setFault(u"/Users/*/Items/*/UserData"_qs, {.delayMs = 300});
        // Drops the requests made while the page loaded; otherwise the last wait could be met by
        // one of those instead of the reload after the mark.
        h.server.clearRequests();
        mark();
        // The request must have reached the server before the page goes, so that the deletion
        // falls between request and answer.
        QTRY_VERIFY(!h.server.requestsTo(u"/Users/*/Items/*/UserData"_qs).isEmpty());
        delete page;
        // The home reload after the mark: the mark's answer has landed and been followed.
        QTRY_VERIFY(!h.server.requestsTo(u"/Users/*/Items"_qs).isEmpty());
    }

    // The favourites tab: the empty box and no library rail until something is marked; then only
    // rails holding a favourite, and removing the last takes the rail away.
    void favouritesTab()
    {
        HomeFixture h;
        DesktopLibraryPage *page = h.home(DesktopHomeTab::favorites);
        QTRY_VERIFY(HomeFixture::settled(page));
        QTRY_VERIFY(page->widget()->findChild<DesktopFavoritesEmptyBox *>());
        QVERIFY(page->rails().isEmpty());
        QVERIFY(page->categoryStrip());

        // The movie is in both the continue list and its library, so one mark brings up two rails
        // with one card each, while Shows stays away.
        page->controller()->toggleFavorite(u"105"_qs); // a movie in the continue list
        QTRY_COMPARE(page->rails().size(), 2);
        QCOMPARE(railTitled(page, u"Continue"_qs)->cards().size(), 1);
        QCOMPARE(railTitled(page, u"Movies"_qs)->cards().size(), 1);
        QVERIFY(!railTitled(page, u"Shows"_qs));
        QVERIFY(railTitled(page, u"Movies"_qs)->cards().first()->inputs().isFavorite);
        QVERIFY(railTitled(page, u"Movies"_qs)->viewAll()->hasAction());

        // Unmarking through the card's own callback takes the item out of both rails, and with no
        // favourite left the empty box returns.
        railTitled(page, u"Movies"_qs)->cards().first()->inputs().onToggleFavorite();
        QTRY_VERIFY(page->rails().isEmpty());
        QVERIFY(page->widget()->findChild<DesktopFavoritesEmptyBox *>());
    }

    // The card width grows in steps with the strip's width. The rows take one width from each step
    // and don't pin where the steps change; the 900 row is the size used in stripWheelAndCentring.
    void categoryCardSizes_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("card");
        QTest::newRow("narrow") << 700.0 << 156.0;
        QTest::newRow("middle") << 900.0 << 180.0;
        QTest::newRow("wide") << 1200.0 << 220.0;
    }
    void categoryCardSizes()
    {
        QFETCH(double, width);
        QFETCH(double, card);
        QCOMPARE(DesktopCategoryStrip::cardWidthFor(width), card);
    }

    // The target is the offset plus the larger delta, kept between 0 and max. The listed times fit
    // two thirds of a millisecond per pixel travelled, rounded: 300 px take 200 ms and 90 px take
    // 60. The 600 px row would need 400 by that rule but stops at 220.
    void wheelGlides_data()
    {
        QTest::addColumn<double>("offset");
        QTest::addColumn<double>("max");
        QTest::addColumn<double>("dx");
        QTest::addColumn<double>("dy");
        QTest::addColumn<double>("target");
        QTest::addColumn<int>("ms"); // -1: nothing moves
        QTest::newRow("300 px") << 0.0 << 2000.0 << 0.0 << 300.0 << 300.0 << 200;
        QTest::newRow("600 px") << 0.0 << 2000.0 << 0.0 << 600.0 << 600.0 << 220;
        // 100 - 300 is -200, which is clamped to 0. The time follows the 100 px really travelled,
        // not the 300 asked for, hence 67.
        QTest::newRow("back, clamped") << 100.0 << 2000.0 << 0.0 << -300.0 << 0.0 << 67;
        QTest::newRow("horizontal wins when larger") << 0.0 << 2000.0 << 90.0 << 30.0 << 90.0 << 60;
        QTest::newRow("tiny step") << 0.0 << 2000.0 << 0.0 << 1.0 << 1.0 << 1;
        QTest::newRow("at the end") << 2000.0 << 2000.0 << 0.0 << 300.0 << 0.0 << -1;
        // The clamped target is 2000, only 0.3 px away, so no glide is started. Where ms is -1 the
        // target column is not compared.
        QTest::newRow("less than half a pixel") << 1999.7 << 2000.0 << 0.0 << 300.0 << 0.0 << -1;
        QTest::newRow("no delta") << 10.0 << 2000.0 << 0.0 << 0.0 << 0.0 << -1;
    }
    void wheelGlides()
    {
        QFETCH(double, offset);
        QFETCH(double, max);
        QFETCH(double, dx);
        QFETCH(double, dy);
        QFETCH(double, target);
        QFETCH(int, ms);
        const auto glide = DesktopCategoryStrip::wheelGlide(offset, max, dx, dy);
        QCOMPARE(bool(glide), ms >= 0);
        if (glide) {
            QCOMPARE(glide->target, target);
            QCOMPARE(glide->durationMs, ms);
        }
    }

    // A wheel turn over the strip glides it sideways; a chosen card is centred first.
    void stripWheelAndCentring()
    {
        // Without spacing, the middle of card 2 would lie at 2 * 180 + 90 = 450, already the
        // centre of a 900 px strip. The 32 px left over are the spacing ahead of the card.
        QCOMPARE(DesktopCategoryStrip::centreTarget(2, 180, 900, 5000), 32.0);
        // The first card's middle lies left of the strip's centre, which would need a negative
        // offset, so the result is held at 0.
        QCOMPARE(DesktopCategoryStrip::centreTarget(0, 180, 900, 5000), 0.0);
        QWidget window;
        new ThemeScope(&window, AppTheme::dark(false, std::nullopt, UiTemplate::MinimalCovers));
        QList<LibraryInfo> libraries;
        // Twelve cards of 180 px take at least 2160 px in a 900 px strip, enough room that neither
        // the 300 px nor the 32 px glide below is clamped at the end.
        for (int i = 0; i < 12; ++i)
            libraries << LibraryInfo{QString::number(i), u"Library "_qs + QString::number(i), {}};
        QStringList opened;
        auto *strip = new DesktopCategoryStrip(libraries, {}, std::nullopt, DesktopUiLanguage::enUs,
                                               [&](const LibraryInfo &l) { opened << l.id; }, &window);
        strip->resize(900, 200);
        window.resize(900, 200);
        window.show();
        QCOMPARE(strip->cardWidth(), 180.0);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(strip->scroller()->horizontalScrollBar()->maximum() > 600);
        QWidget *viewport = strip->scroller()->viewport();
        const QPointF at(100, 50);
        // A negative vertical delta is a turn towards the user; the strip maps it to a positive
        // sideways move of the same 300 px.
        QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(0, -300), QPoint(0, -300), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
        // sendEvent delivers directly, so the glide's end and duration can be read at once; the
        // scroll bar gets there later and is waited for.
        QCOMPARE(strip->glide()->endValue().toDouble(), 300.0);
        QCOMPARE(strip->glide()->duration(), 200);
        QTRY_COMPARE(strip->scroller()->horizontalScrollBar()->value(), 300);

        // Back to the start, so that the card at index 2 is in view for the click.
        strip->scroller()->horizontalScrollBar()->setValue(0);
        QTest::mouseClick(strip->cards().at(2), Qt::LeftButton);
        // The id is already recorded when the click returns, so opening the library does not wait
        // for the 260 ms glide to finish.
        QCOMPARE(opened, QStringList{u"2"_qs});
        QCOMPARE(strip->glide()->endValue().toDouble(), 32.0);
        QCOMPARE(strip->glide()->duration(), 260);
    }

    // Library covers first, then each item's in turn, until 12 or more are held.
    void categoryCardCandidates()
    {
        // The adapter and session serve to build cover URLs here; the checks look at the returned
        // strings alone.
        ServerAccess access;
        access.adapter = std::make_shared<TavimoEmbyAdapter>(MediaServerType::Emby, u"dev"_qs);
        access.session.baseUrl = u"http://127.0.0.1:9"_qs;
        access.session.token = u"t"_qs;
        QList<MediaItem> items;
        for (int i = 0; i < 10; ++i) {
            MediaItem m;
            // Ids, parents and series differ from item to item, so no two items can yield the same
            // cover URL and the counts below stay exact.
            m.id = u"item"_qs + QString::number(i);
            m.parentId = u"p"_qs + QString::number(i);
            m.seriesId = u"s"_qs + QString::number(i);
            items << m;
        }
        const QStringList all = tavimo::categoryCardCandidates(access, LibraryInfo{u"lib"_qs, u"L"_qs, {}}, items);
        QCOMPARE(all.size(), 4 + 7 + 7); // 11 after the first item, so the second comes in whole
        QVERIFY(all.at(0).contains(u"/Items/lib/Images/Primary"_qs) && all.at(0).contains(u"maxWidth=900"_qs));
        QVERIFY(all.at(4).contains(u"/Items/item0/Images/Backdrop"_qs) && all.at(4).contains(u"maxWidth=640"_qs));
        // A blank library id gives no covers of its own, which leaves the seven of the single
        // item.
        QCOMPARE(tavimo::categoryCardCandidates(access, LibraryInfo{u" "_qs, u"L"_qs, {}}, items.mid(0, 1)).size(), 7);
        QVERIFY(tavimo::categoryCardCandidates(std::nullopt, LibraryInfo{u"lib"_qs, u"L"_qs, {}}, items).isEmpty());
        // Items beyond the eighth never count.
        QList<MediaItem> bare(9);
        // The eight default items ahead have no ids and add nothing. The full item sits at index
        // 8, the ninth place, so the count stays at the library's four.
        bare[8] = items.at(0);
        QCOMPARE(tavimo::categoryCardCandidates(access, LibraryInfo{u"lib"_qs, u"L"_qs, {}}, bare).size(), 4);
    }

    // The rail's message depends on its inputs: an empty list gives the "no media" text, loading
    // gives its own text even when items are present, and otherwise there is no message and the
    // cards appear. No view-all action is set in these inputs, so the link has none.
    void posterRailStates()
    {
        DesktopPosterRailInputs in;
        in.language = DesktopUiLanguage::enUs;
        in.title = u" "_qs;
        DesktopPosterRail empty(in);
        QCOMPARE(empty.message(), u"No media found"_qs);
        QVERIFY(!empty.viewAll()->hasAction());
        in.items = {MediaItem{}};
        in.loading = true;
        DesktopPosterRail loading(in);
        QCOMPARE(loading.message(), u"Loading..."_qs);
        in.loading = false;
        in.language = DesktopUiLanguage::zhCn;
        DesktopPosterRail shown(in);
        QVERIFY(shown.message().isEmpty());
        QCOMPARE(shown.cards().size(), 1);
    }

    // The grid page of the whole list: fetched anew on opening; a played mark updates it; opening
    // an item hands it on.
    void continueWatchingPage()
    {
        HomeFixture h;
        h.server.clearRequests();
        QList<MediaItem> opened;
        auto *page = new DesktopContinueWatchingPage(h.f.state, DesktopUiLanguage::enUs,
                                                     [&](const MediaItem &m) { opened << m; }, &h.window);
        page->resize(h.window.size());
        h.window.show();
        // The page starts its fetch when it is built, and its refresh button stays disabled until
        // that load has ended.
        QVERIFY(page->loading());
        QVERIFY(!page->refreshButton()->isEnabled());
        QTRY_VERIFY(!page->loading());
        QVERIFY(page->refreshButton()->isEnabled());
        QVERIFY(!page->items().isEmpty());
        QVERIFY(page->grid());
        QTRY_VERIFY(!page->grid()->visibleCards().isEmpty());
        const DesktopMediaCard *first = page->grid()->visibleCards().first();
        QCOMPARE(first->inputs().subtitleMaxLines, 2);
        QVERIFY(first->inputs().showProgress && !first->inputs().showBadge);
        QVERIFY(!first->inputs().onToggleFavorite);

        QSignalSpy messages(page, &DesktopContinueWatchingPage::messageShown);
        const int before = int(page->items().size());
        // A copy, because the mark changes the page's list and the expected message depends on the
        // played state from before.
        const MediaItem target = page->items().first();
        first->inputs().onTogglePlayed();
        QTRY_COMPARE(messages.size(), 1);
        QCOMPARE(messages.first().first().toString(), target.played ? u"Marked as unwatched"_qs : u"Marked as watched"_qs);
        // A marked item may leave the list or stay in it, so the count may shrink but must not
        // grow.
        QVERIFY(int(page->items().size()) <= before);

        // The card is looked up again, as the one in first may be gone after the update.
        page->grid()->visibleCards().first()->inputs().onTap();
        QCOMPARE(opened.size(), 1);
    }

    void favouritesPage()
    {
        StateFixture f;
        // The page reads and changes this set through the two callbacks, which hold it by
        // reference. It is declared ahead of the window, so it outlives the page.
        QSet<QString> favourites{u"a"_qs, u"b"_qs};
        DesktopFavoritesItemsPage::Favorites fav{[&](const QString &id) { return favourites.contains(id); },
                                                 [&](const QString &id) {
                                                     // remove() returns false for an id that wasn't
                                                     // there, which turns the call into a toggle.
                                                     if (!favourites.remove(id))
                                                         favourites.insert(id);
                                                 }};
        MediaItem a1, b, a2, blank;
        a1.id = u"a"_qs;
        a1.name = u"first"_qs;
        b.id = u"b"_qs;
        a2.id = u" a "_qs;
        a2.name = u"second"_qs;
        blank.id = u" "_qs;
        // Ids are compared trimmed, so " a " repeats "a". The later entry's content wins but takes
        // the first one's place, and the blank id is dropped: the result is a2, then b.
        const QList<MediaItem> unique = DesktopFavoritesItemsPage::uniqueItems({a1, b, blank, a2});
        QCOMPARE(unique.size(), 2);
        QCOMPARE(unique.at(0).name, u"second"_qs);

        QWidget window;
        new ThemeScope(&window, AppTheme::light(false, std::nullopt, UiTemplate::MinimalCovers));
        auto *page = new DesktopFavoritesItemsPage(f.state, u"Favorites · Movies"_qs, {a1, b}, DesktopUiLanguage::zhCn,
                                                   fav, {}, &window);
        page->resize(800, 600);
        window.resize(800, 600);
        window.show();
        QTRY_COMPARE(page->grid()->visibleCards().size(), 2);
        // Unmarking hides the card, but the page keeps the full list of two, so an item marked
        // again later can come back.
        page->grid()->visibleCards().first()->inputs().onToggleFavorite();
        QTRY_COMPARE(page->grid()->visibleCards().size(), 1);
        QCOMPARE(page->allItems().size(), 2);
        // Added back elsewhere, it shows again on the next build; removing the last empties the page.
        page->grid()->visibleCards().first()->inputs().onToggleFavorite();
        QTRY_COMPARE(page->bodyMessage(), u"暂无收藏"_qs);
    }
};

// Widgets need a QApplication, which this macro creates before it runs the slots. The moc file is
// included below because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestDesktopHome)
#include "tst_desktop_home.moc"
