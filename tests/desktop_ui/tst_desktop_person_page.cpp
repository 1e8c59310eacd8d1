/*
 * Checks a person's detail page at three levels: the view model alone, the header widget alone,
 * and the whole page inside a window. The server-backed cases use a DetailFixture, whose demo
 * server records what it was asked, so a test can compare both the requests and the state they led
 * to. View model cases await load() themselves, while page cases let the page start its own load
 * and poll for the outcome with the QTRY macros. Library entries and faults have to be set up
 * before that load starts, or its requests would miss them.
 */
#include "detail_fixture.h"
#include "running_replies.h"

#include "app/desktop_ui/pages/detail/detail_rail.h"
#include "app/desktop_ui/pages/detail/detail_rail_cards.h"
#include "app/desktop_ui/pages/person/desktop_person_header.h"
#include "app/desktop_ui/pages/person/desktop_person_page.h"
#include "app/desktop_ui/view_models/desktop_person_view_model.h"
#include "state/app_state.h"
#include "ui/navigator.h"
#include "ui/theme_scope.h"

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace tavimo;
using namespace tavimo::test;

namespace {

// The name stays empty, which lets uniqueByIdKeepsTheFirst tell an untouched item from one it has
// named.
MediaItem withId(const QString &id)
{
    MediaItem i;
    i.id = id;
    return i;
}

QList<DemoMediaServer::Request> worksQueries(const DetailFixture &d) { return d.itemQueries(u"Movie,Series"_qs); }

} // namespace

// The person page against the demo server: its view model's requests and failures, the
// collapsing header, the works rail, replacing the model on new inputs and closing after a
// work was opened.
class TestDesktopPersonPage : public QObject
{
    Q_OBJECT
private slots:
    // The library gets 100 credits so that the limit of 80 really cuts something off. Names count
    // up from 0, so "Credit 99" is the last one added.
    void worksAreNewestFirstAndCapped()
    {
        DetailFixture d;
        d.server.library().addCreditedMovies(u"908"_qs, 100);
        // Both arguments are padded with spaces: the name has to come back as "Tomas" and the
        // request has to carry "908", so trimming is covered for each.
        auto vm = std::make_shared<DesktopPersonViewModel>(d.f.state, u" 908 "_qs, u"  Tomas  "_qs);
        QCOMPARE(vm->displayName(), u"Tomas"_qs);
        await(vm->load());
        QVERIFY(!vm->loading());
        QVERIFY(!vm->error());
        // Once the detail has loaded, the server's name replaces the one passed in.
        QCOMPARE(vm->displayName(), u"Tomas Reyes"_qs);
        QVERIFY(vm->person()->overview.contains(u"appears in the demo library"_qs));
        QCOMPARE(vm->works().size(), 80);
        QCOMPARE(vm->works().first().name, u"Credit 99"_qs); // newest premiere first
        const QList<DemoMediaServer::Request> queries = worksQueries(d);
        // One query means the cap is asked of the server through Limit and is not reached by
        // paging.
        QCOMPARE(queries.size(), 1);
        QCOMPARE(queries[0].queryValue(u"Limit"_qs), u"80"_qs);
        QCOMPARE(queries[0].queryValue(u"PersonIds"_qs), u"908"_qs);
        QCOMPARE(queries[0].queryValue(u"SortBy"_qs), u"PremiereDate"_qs);
        QCOMPARE(queries[0].queryValue(u"SortOrder"_qs), u"Descending"_qs);
    }

    void uniqueByIdKeepsTheFirst()
    {
        // Ids are compared after trimming, so " a " duplicates "a", while an id of spaces only is
        // dropped altogether. Four items therefore leave two, in their original order.
        MediaItem a = withId(u"a"_qs), again = withId(u" a "_qs), blank = withId(u"  "_qs), b = withId(u"b"_qs);
        again.name = u"second"_qs;
        const QList<MediaItem> out = DesktopPersonViewModel::uniqueById({a, blank, again, b});
        QCOMPARE(ids(out), (QStringList{u"a"_qs, u"b"_qs}));
        // The later duplicate is named "second", so an empty name proves the earlier item was
        // kept.
        QVERIFY(out[0].name.isEmpty());
    }

    void failuresAndBlankIds()
    {
        DetailFixture d;
        // Spaces only: no request, the error and no works.
        auto blank = std::make_shared<DesktopPersonViewModel>(d.f.state, u"   "_qs, u"X"_qs);
        await(blank->load());
        QCOMPARE(blank->error(), std::optional<QString>(u"Invalid person id"_qs));
        QVERIFY(worksQueries(d).isEmpty());

        // A person the server does not know: no detail, no error, the given name stays.
        auto unknown = std::make_shared<DesktopPersonViewModel>(d.f.state, u"no-such"_qs, u"Given"_qs);
        await(unknown->load());
        QVERIFY(!unknown->error());
        QVERIFY(!unknown->person());
        QVERIFY(unknown->works().isEmpty());
        QCOMPARE(unknown->displayName(), u"Given"_qs);

        // No usable server.
        StateFixture empty;
        auto noServer = std::make_shared<DesktopPersonViewModel>(empty.state, u"908"_qs, u"X"_qs);
        await(noServer->load());
        QCOMPARE(noServer->error(), std::optional<QString>(u"No active media server session"_qs));
        QVERIFY(!noServer->access());
    }

    // Disposing silences the changed signal but does not cancel the load, so a caller holding the
    // model can still read what arrived.
    void disposedModelsNotifyNobody()
    {
        DetailFixture d;
        auto vm = std::make_shared<DesktopPersonViewModel>(d.f.state, u"904"_qs, u"Ada"_qs);
        QSignalSpy changed(vm.get(), &DesktopPersonViewModel::changed);
        // A coroutine runs up to its first suspension when called, so the first signal has been
        // sent by the time load() returns. The task is kept unfinished so that dispose() falls
        // between the start and the answers.
        QCoro::Task<> loading = vm->load();
        QCOMPARE(changed.size(), 1); // loading started
        vm->dispose();
        await(std::move(loading));
        QCOMPARE(changed.size(), 1);
        QVERIFY(!vm->works().isEmpty()); // the results still land
    }

    // The header shrinks from 320 to 76, a distance of 244. An offset of 600 has to give the same
    // result as 244, so height and opacities are clamped at the end of the range.
    void headerCollapse_data()
    {
        QTest::addColumn<double>("shrink");
        QTest::addColumn<double>("content");
        QTest::addColumn<double>("title");
        QTest::addColumn<int>("height");
        QTest::newRow("open") << 0.0 << 1.0 << 0.0 << 320;
        QTest::newRow("collapsed") << 244.0 << 0.0 << 1.0 << 76;
        QTest::newRow("beyond") << 600.0 << 0.0 << 1.0 << 76;
    }
    void headerCollapse()
    {
        QFETCH(double, shrink);
        QFETCH(double, content);
        QFETCH(double, title);
        QFETCH(int, height);
        QCOMPARE(DesktopPersonHeader::contentOpacity(shrink), content);
        QCOMPARE(DesktopPersonHeader::titleOpacity(shrink), title);
        DesktopPersonHeader header(DesktopUiLanguage::enUs, {});
        header.setShrinkOffset(shrink);
        QCOMPARE(header.height(), height);
    }

    void headerMidwayAndLayout()
    {
        // t = 1 - (1 - 0.5)^3 = 0.875 at half the distance: the content just gone, the title in.
        QVERIFY(qFuzzyCompare(DesktopPersonHeader::progress(122), 0.875));
        QCOMPARE(DesktopPersonHeader::contentOpacity(122), 0.0);
        // The title starts to fade in at progress 0.35 and is full at 1, so at 0.875 its opacity
        // is 0.525 / 0.65, about 0.81.
        QVERIFY(qFuzzyCompare(DesktopPersonHeader::titleOpacity(122), (0.875 - 0.35) / 0.65));
        // The switch to a portrait beside the text is inclusive: 820 has it, 819 does not.
        QVERIFY(!DesktopPersonHeader::portraitBeside(819));
        QVERIFY(DesktopPersonHeader::portraitBeside(820));
        DesktopPersonHeader header(DesktopUiLanguage::zhCn, {});
        // A biography of spaces counts as missing, so the placeholder appears in the language
        // given to the constructor.
        header.setContent(u"X"_qs, u"  "_qs, QString());
        QCOMPARE(header.biographyText(), u"暂无简介。"_qs);
        QCOMPARE(header.backButton()->toolTip(), u"返回"_qs);
    }

    void pageShowsWorksAndClosesAfterOpeningOne()
    {
        // Declared before the window, so it is destroyed after it: the page holds a pointer to
        // d.f.state and must not outlive it.
        DetailFixture d;
        d.server.library().addCreditedMovies(u"908"_qs, 60);
        QWidget window;
        new ThemeScope(&window, AppTheme::dark(false, std::nullopt, UiTemplate::MinimalCovers));
        auto *navigator = new Navigator(new QWidget, &window);
        QList<std::pair<MediaItem, std::optional<ServerProfile>>> opened;
        // The callback records the work and its server and navigates nowhere, so the page's own
        // closing can be observed by itself.
        auto *page = new DesktopPersonPage({&d.f.state, u"908"_qs, u"Tomas"_qs, d.profile}, DesktopUiLanguage::enUs,
                                           [&](const MediaItem &i, const std::optional<ServerProfile> &s) {
                                               opened.append({i, s});
                                           });
        window.resize(1280, 900);
        navigator->resize(window.size());
        window.show();
        // This task ends when the page is popped, so it is kept here and awaited only at the end
        // of the test.
        QCoro::Task<QVariant> pushed = navigator->open(page);
        // While the works load: the given name, the placeholder biography and the progress box.
        QCOMPARE(page->header()->title(), u"Tomas"_qs);
        QCOMPARE(page->header()->biographyText(), u"No biography available."_qs);
        QVERIFY(page->findChild<QWidget *>(u"personWorksLoading"_qs));
        QTRY_VERIFY(page->findChild<DetailRail *>());
        QCOMPARE(page->header()->title(), u"Tomas Reyes"_qs);
        QVERIFY(!page->header()->portraitUrl().isEmpty());
        // The rail holds every work shown and builds the cards in view.
        DetailRail *rail = page->findChild<DetailRail *>();
        // The 60 credits cover the rail's limit, so the card count is set by worksShown and not by
        // the library.
        QCOMPARE(rail->cardCount(), DesktopPersonPage::worksShown);
        auto *first = qobject_cast<DetailSimilarCard *>(rail->builtCard(0));
        QVERIFY(first);
        QVERIFY(page->findChildren<DetailSimilarCard *>().size() < DesktopPersonPage::worksShown);

        // Scrolling collapses the header.
        page->scroller()->verticalScrollBar()->setValue(100);
        QCOMPARE(page->header()->height(), 220);

        // Opening a work also closes the page, so the page pointer must not be used after this
        // click. The final await would not finish if the page stayed open.
        first->click();
        QCOMPARE(opened.size(), 1);
        // Credits are numbered from 0 and shown newest first, so the first of 60 is "Credit 59".
        QCOMPARE(opened[0].first.name, u"Credit 59"_qs);
        QCOMPARE(opened[0].second, std::optional<ServerProfile>(d.profile));
        await(std::move(pushed)); // popped
    }

    // With neither a usable id nor a name, the title falls back to "Person". The load ends in an
    // error, yet the works area still has to settle on its empty text.
    void blankIdShowsTheBannerAndNoCredits()
    {
        DetailFixture d;
        QWidget window;
        auto *page = new DesktopPersonPage({&d.f.state, u"  "_qs, u""_qs, std::nullopt}, DesktopUiLanguage::enUs, {},
                                           &window);
        window.resize(900, 700);
        page->resize(window.size());
        window.show();
        QTRY_VERIFY(page->findChild<QLabel *>(u"personWorksEmpty"_qs));
        QCOMPARE(page->header()->title(), u"Person"_qs);
        QCOMPARE(page->findChild<QLabel *>(u"personWorksEmpty"_qs)->text(), u"No credits found"_qs);
        QVERIFY(page->viewModel()->error() == u"Invalid person id"_qs);
    }

    // The page is destroyed, as the navigator does on back, while each of its loads is held by
    // the server; the load then ends, answered or failed, with the page gone.
    void leftWhileALoadRuns_data()
    {
        QTest::addColumn<QString>("held");
        QTest::addColumn<bool>("fails");
        for (const bool fails : {false, true}) {
            const char *end = fails ? ", then fails" : ", then answers";
            // The tag is built in a temporary that lasts until the end of this statement, which is
            // enough because newRow copies it.
            QTest::newRow(QByteArray("the person").append(end).constData()) << u"/Users/*/Items/908"_qs << fails;
            QTest::newRow(QByteArray("the works").append(end).constData()) << u"/Users/*/Items"_qs << fails;
        }
    }
    void leftWhileALoadRuns()
    {
        QFETCH(QString, held);
        QFETCH(bool, fails);
        DetailFixture d;
        // Set before the page exists, because the page starts loading without being told to.
        d.server.setFault(held, {.status = fails ? std::optional<int>(500) : std::nullopt, .held = true});
        QWidget window;
        new ThemeScope(&window, AppTheme::dark(false, std::nullopt, UiTemplate::MinimalCovers));
        QPointer<DesktopPersonPage> page = new DesktopPersonPage({&d.f.state, u"908"_qs, u"Tomas"_qs, d.profile},
                                                                 DesktopUiLanguage::enUs, {}, &window);
        window.resize(1280, 900);
        page->resize(window.size());
        window.show();
        // Deleting the page before the request has arrived would leave nothing held, and the case
        // would not be exercised.
        QTRY_VERIFY_WITH_TIMEOUT(!d.server.requestsTo(held).isEmpty(), 20000);
        delete page;
        // Exactly one reply was held, so the load was stopped at the intended request.
        QCOMPARE(d.server.releaseHeld(), 1);
        // Lets the released reply finish while the page is gone, which is when a continuation
        // touching the page would show itself.
        QVERIFY(test::waitUntilRepliesEnd());
        QVERIFY(window.findChildren<DesktopPersonPage *>().isEmpty());
    }

    // A model is identified by its trimmed id and its server, not by the name. The same id with
    // another name keeps the model, including its old name; a new id or server replaces it.
    void newInputsReplaceTheModelOnlyWhenNeeded()
    {
        DetailFixture d;
        QWidget window;
        auto *page = new DesktopPersonPage({&d.f.state, u"904"_qs, u"Ada"_qs, std::nullopt}, DesktopUiLanguage::enUs,
                                           {}, &window);
        const auto first = page->viewModel();
        page->setInputs({&d.f.state, u" 904 "_qs, u"Another name"_qs, std::nullopt});
        QCOMPARE(page->viewModel(), first);
        QCOMPARE(first->personName(), u"Ada"_qs);
        page->setInputs({&d.f.state, u"905"_qs, u"Chen"_qs, std::nullopt});
        QVERIFY(page->viewModel() != first);
        QVERIFY(page->viewModel()->loading()); // a forced load started
        // Polled, because the old model need not be disposed by the time setInputs() returns.
        QTRY_VERIFY(first->disposed());
        QTRY_VERIFY(!page->viewModel()->loading());
        page->setInputs({&d.f.state, u"905"_qs, u"Chen"_qs, d.profile});
        QVERIFY(page->viewModel()->server()); // another server: a new model
    }
};

// The Q_OBJECT class is defined in this .cpp, so its moc output has to be included after it for
// the program to link.
QTEST_MAIN(TestDesktopPersonPage)
#include "tst_desktop_person_page.moc"
