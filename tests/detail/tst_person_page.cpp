/*
 * Loads people from an in-process demo media server and checks the person controller's state, the
 * requests it sent and the page built on it. The server is created once and shared by the tests,
 * while each Fixture brings its own settings, secrets and app state and first wipes the server's
 * request log and faults. A test that sets a fault may therefore leave it behind, but must create
 * its Fixture before setting it. Controller tests await the load directly; page tests show a
 * window and poll until its controller has stopped loading. Opened items land in the Fixture's
 * list instead of leading to another page.
 */
#include "await.h"
#include "demo_media_server.h"
#include "temp_app_dirs.h"

#include "app/pages/detail/person_page.h"
#include "app/tv/tv_focusable.h"
#include "core/secret_store.h"
#include "core/settings_store.h"
#include "state/active_server_info.h"
#include "state/app_state.h"
#include "ui/components/app_bar.h"

#include <QLabel>
#include <QTest>

using namespace tavimo;
using namespace tavimo::test;

namespace {

// Both statics are set up on the first call and kept for the whole run, so person 999 is added
// once however often demo() is called.
DemoMediaServer &demo()
{
    static DemoMediaServer server({.makeClips = false});
    static const bool added = [] {
        // Credited in nothing.
        server.library().addPerson({u"999"_qs, u"Nobody Yet"_qs, QColor(Qt::gray)});
        return true;
    }();
    Q_UNUSED(added);
    return server;
}

// A coroutine that is finished when it returns, for callbacks that must hand back a task but have
// nothing to wait for.
QCoro::Task<> noWait()
{
    co_return;
}

// The order of the members matters: dirs supplies the path for store, and state is built from
// store and secrets. Destruction runs the other way round, so state goes before the two.
struct Fixture
{
    TempAppDirs dirs;
    SettingsStore store{dirs.root() + u"/settings.json"};
    InMemorySecretStore secrets;
    AppState state{store, secrets};
    QList<MediaItem> opened;
    DetailPageServices services;

    // With connected false no active server is set, which serves tests that need the missing
    // connection or send no request.
    explicit Fixture(bool connected = true)
    {
        demo().clearRequests();
        demo().clearFaults();
        // Loading the stored state has finished before the active server is set, so the two cannot
        // overlap.
        await(state.loadFromStorage());
        if (connected)
            state.setActiveServerInfo(ActiveServerInfo{demo().serverId(), MediaServerType::Emby, demo().serverName(),
                                                       demo().baseUrl().toString(), demo().issueToken(),
                                                       demo().userId()});
        // The callback captures this, so the Fixture must outlive the controllers and pages that
        // get services; the tests declare it first.
        services.openItem = [this](MediaItem item) {
            opened.append(item);
            return noWait();
        };
    }

    // Returns with the load already finished, whether it succeeded or failed, so callers can check
    // the result at once.
    std::unique_ptr<PersonController> person(const QString &id, const QString &name = {})
    {
        auto c = std::make_unique<PersonController>(PersonPageArgs{id, std::nullopt, name, false}, state, services);
        await(c->load());
        return c;
    }
};

QStringList ids(const QList<MediaItem> &items)
{
    QStringList out;
    for (const MediaItem &i : items)
        out << i.id;
    return out;
}

// Only the id is filled in, which is enough to tell one server from another in updateArgs.
ServerProfile profileOf(const QString &id)
{
    ServerProfile p;
    p.id = id;
    return p;
}

} // namespace

// The person page against the demo server over loopback.
class TestPersonPage : public QObject
{
    Q_OBJECT
private slots:
    void loadsThePersonAndTheirWorksNewestFirst()
    {
        Fixture f;
        // The id comes with blanks around it, and the request below must carry plain 904. The name
        // passed in must give way to the loaded one.
        auto c = f.person(u"  904 "_qs, u"Given"_qs);
        QVERIFY2(!c->error(), qPrintable(c->error().value_or(QString())));
        QVERIFY(!c->loading());
        QCOMPARE(c->title(), u"Ada Brennan"_qs);
        QVERIFY(c->person()->overview.contains(u"Ada Brennan"));
        QVERIFY(!c->works().isEmpty());
        // Dates in this year-first form sort as text in the same order as in time, and a missing
        // date becomes an empty string, which goes last when descending.
        QStringList dates;
        for (const MediaItem &w : c->works()) {
            QVERIFY2(w.type == u"Movie" || w.type == u"Series", qPrintable(w.type));
            dates << w.premiereDate.value_or(QString());
        }
        QStringList sorted = dates;
        std::sort(sorted.begin(), sorted.end(), std::greater<>());
        QCOMPARE(dates, sorted);
        QVERIFY(c->photoUrl().contains(u"904"));

        // The star stands in for the user id. The Fixture emptied the log, so a size of one means
        // this load asked for a single list.
        const auto lists = demo().requestsTo(u"/Users/*/Items"_qs);
        QCOMPARE(lists.size(), 1);
        const auto &q = lists.first();
        QCOMPARE(q.queryValue(u"IncludeItemTypes"_qs), u"Movie,Series"_qs);
        QCOMPARE(q.queryValue(u"Limit"_qs), u"60"_qs);
        QCOMPARE(q.queryValue(u"PersonIds"_qs), u"904"_qs);
        QCOMPARE(q.queryValue(u"SortBy"_qs), u"PremiereDate"_qs);
        QCOMPARE(q.queryValue(u"SortOrder"_qs), u"Descending"_qs);
        QCOMPARE(q.queryValue(u"Recursive"_qs).toLower(), u"true"_qs);
        // The list's default keeps folders out, series included.
        QVERIFY(q.queryValue(u"Filters"_qs).contains(u"IsNotFolder"));
    }

    void failuresReplaceTheBody()
    {
        {
            Fixture f;
            auto c = f.person(u"   "_qs);
            QCOMPARE(c->error(), std::optional<QString>(u"无效的人员 ID"_qs));
            QVERIFY(!c->loading());
            // A blank id is turned down before anything is sent; the log was cleared by this
            // Fixture, so its emptiness counts.
            QVERIFY(demo().requestsTo(u"*"_qs).isEmpty());
        }
        {
            Fixture f(false);
            auto c = f.person(u"904"_qs);
            QCOMPARE(c->error(), std::optional<QString>(u"未连接服务器"_qs));
        }
        Fixture f;
        // Breaks the request for the person, so no name is loaded; none was passed in either, and
        // the title falls back to the generic 演职人员.
        demo().setFault(u"/Users/*/Items/904"_qs, {.status = 500});
        auto c = f.person(u"904"_qs);
        QVERIFY2(c->error() && c->error()->startsWith(u"Exception: 获取详情失败("), qPrintable(*c->error()));
        QVERIFY(!c->loading());
        QCOMPARE(c->title(), u"演职人员"_qs);

        // A later failure keeps the earlier works in memory but shows only the error.
        demo().clearFaults();
        // Loads again on the same controller, which must drop the old error and fill the works
        // that the next step relies on.
        await(c->load());
        QVERIFY(!c->error());
        const QStringList before = ids(c->works());
        // Now the list fails instead of the person; the different message below shows which of the
        // two requests broke.
        demo().setFault(u"/Users/*/Items"_qs, {.status = 503});
        await(c->load());
        QVERIFY2(c->error() && c->error()->startsWith(u"Exception: 拉取媒体列表失败（"), qPrintable(*c->error()));
        QCOMPARE(ids(c->works()), before);
    }

    void titleAndYearFallBack_data()
    {
        QTest::addColumn<QString>("premiere");
        QTest::addColumn<QString>("year");
        QTest::newRow("date-time") << u"2010-05-01T00:00:00.0000000Z"_qs << u"2010"_qs;
        QTest::newRow("bare year") << u"2010"_qs << u"2010"_qs;
        // Three characters are too few for a year, so the result is empty instead of a cut-off
        // number.
        QTest::newRow("too short") << u"201"_qs << QString();
        QTest::newRow("missing") << QString() << QString();
    }
    void titleAndYearFallBack()
    {
        QFETCH(QString, premiere);
        QFETCH(QString, year);
        MediaItem work;
        // A null string leaves premiereDate unset, so the "missing" row tests an absent date and
        // not an empty one.
        if (!premiere.isNull())
            work.premiereDate = premiere;
        QCOMPARE(PersonController::workYear(work), year);

        // Nothing is loaded from here on, so the titles come from the arguments alone: " Given "
        // is trimmed, and a blank name counts as none.
        Fixture f(false);
        PersonController given(PersonPageArgs{u"1"_qs, std::nullopt, u" Given "_qs, false}, f.state);
        QCOMPARE(given.title(), u"Given"_qs);
        PersonController blank(PersonPageArgs{u"1"_qs, std::nullopt, u"  "_qs, false}, f.state);
        QCOMPARE(blank.title(), u"演职人员"_qs);
    }

    void reloadsOnlyForAnotherPersonOrServer()
    {
        Fixture f(false);
        PersonController c(PersonPageArgs{u"904"_qs, profileOf(u"a"_qs), u"A"_qs, false}, f.state);
        // The return value says whether a reload is needed. The trimmed id and the server are the
        // same, so it is false, yet the new name is still taken over.
        QVERIFY(!c.updateArgs({u" 904 "_qs, profileOf(u"a"_qs), u"Renamed"_qs, false}));
        QCOMPARE(c.args().personName, u"Renamed"_qs);
        // Each call replaces the stored arguments, so here only the server differs, and in the
        // next call, compared with server b, only the person.
        QVERIFY(c.updateArgs({u"904"_qs, profileOf(u"b"_qs), u"A"_qs, false}));
        QVERIFY(c.updateArgs({u"905"_qs, profileOf(u"b"_qs), u"A"_qs, false}));
    }

    void pageShowsWorksAndOpensOne()
    {
        Fixture f;
        PersonPage page({u"904"_qs, std::nullopt, u"Given"_qs, false}, f.state, f.services);
        page.resize(1000, 760);
        page.show();
        // The page starts its own load, so the test has no task to await and polls the controller,
        // for at most 20 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!page.controller().loading(), 20000);
        QCOMPARE(page.findChild<AppBar *>()->title(), u"Ada Brennan"_qs);
        QTRY_VERIFY(!page.findChildren<TvFocusable *>(u"workCard"_qs).isEmpty());
        const auto cards = page.findChildren<TvFocusable *>(u"workCard"_qs);
        QCOMPARE(cards.size(), page.controller().works().size());
        QVERIFY(page.findChild<QWidget *>(u"biography"_qs));
        QTest::mouseClick(cards.last(), Qt::LeftButton);
        QCOMPARE(f.opened.size(), 1);
        // Each card carries its item's id as a property, which ties the clicked card to the item
        // handed to openItem.
        QCOMPARE(f.opened.first().id, cards.last()->property("itemId").toString());

        // Person 999 was added by demo() without credits, so the load succeeds and the page shows
        // its notice under the heading.
        PersonPage none({u"999"_qs, std::nullopt, QString(), false}, f.state, f.services);
        none.show();
        QTRY_VERIFY_WITH_TIMEOUT(!none.controller().loading(), 20000);
        QTRY_VERIFY(none.findChild<QLabel *>(u"noWorks"_qs));
        QCOMPARE(none.findChild<QLabel *>(u"noWorks"_qs)->text(), u"暂无作品"_qs);
        QCOMPARE(none.findChild<QLabel *>(u"worksHeading"_qs)->text(), u"相关作品"_qs);
    }

    void tvLayoutMovesFocusWithArrows()
    {
        Fixture f;
        // The last argument asks for the TV layout, which has a background and no app bar.
        PersonPage page({u"904"_qs, std::nullopt, QString(), true}, f.state, f.services);
        page.resize(1280, 720);
        page.show();
        // Keyboard focus is given only in an active window; without this wait the focus checks
        // could fail for no other reason.
        QVERIFY(QTest::qWaitForWindowActive(&page));
        QVERIFY(!page.findChild<AppBar *>());
        QVERIFY(page.findChild<QWidget *>(u"personBackground"_qs));
        QTRY_VERIFY_WITH_TIMEOUT(!page.controller().loading(), 20000);
        QTRY_VERIFY(page.findChildren<TvFocusable *>(u"workCard"_qs).size() >= 2);
        QList<TvFocusable *> cards = page.findChildren<TvFocusable *>(u"workCard"_qs);
        // findChildren goes by the order of the children, not by place, so sorting by x makes
        // cards[0] the leftmost.
        std::sort(cards.begin(), cards.end(),
                  [](QWidget *a, QWidget *b) { return a->mapToGlobal(QPoint()).x() < b->mapToGlobal(QPoint()).x(); });
        // The first card takes focus by itself.
        QTRY_VERIFY(cards[0]->hasFocus());
        // The focused widget is looked up anew for each key, because the key before it may have
        // moved the focus.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        QTRY_VERIFY(cards[1]->hasFocus());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
        QTRY_VERIFY(cards[0]->hasFocus());
        // Nothing lies left of the first card.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
        // keyClick delivers the key before it returns, so a plain check is enough to show that the
        // focus stayed.
        QVERIFY(cards[0]->hasFocus());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(f.opened.size(), 1);
        QCOMPARE(f.opened.first().id, cards[0]->property("itemId").toString());
    }
};

// The test class is declared with Q_OBJECT in this .cpp file, hence the .moc include after it.
QTEST_MAIN(TestPersonPage)
#include "tst_person_page.moc"
