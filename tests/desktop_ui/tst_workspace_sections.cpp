// The workspace's section views as shown in a window over the demo server: scrolling the shown
// section collapses the top bar, and a change of the interface language reaches the section on
// show at once.
#include "../app/app_fixture.h"
#include "demo_media_server.h"

#include "app/desktop_ui/desktop_workspace.h"
#include "app/desktop_ui/pages/desktop_home_sections.h"
#include "app/desktop_ui/pages/desktop_library_page.h"
#include "app/desktop_ui/pages/desktop_search_page.h"
#include "app/desktop_ui/pages/detail/desktop_detail_page.h"
#include "app/desktop_ui/panels/desktop_glyph.h"
#include "app/desktop_ui/panels/desktop_top_bar.h"
#include "app/desktop_ui/workspace/desktop_section_switcher.h"
#include "app/desktop_ui/workspace/desktop_workspace_controller.h"
#include "ui/theme_scope.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

using namespace tavimo;
using tavimo::test::await;
using tavimo::test::DemoItem;
using tavimo::test::DemoLibrary;
using tavimo::test::DemoMediaServer;
using tavimo::test::StateFixture;

namespace {

constexpr int extraMovies = 30;

struct SectionsFixture
{
    DemoMediaServer server{{.makeClips = false}};
    StateFixture f;
    QWidget host;
    DesktopWorkspace *workspace = nullptr;

    SectionsFixture()
    {
        // Enough hits for a list taller than the window.
        for (int i = 0; i < extraMovies; ++i) {
            DemoItem m;
            m.id = u"extra-"_qs + QString::number(i);
            m.name = u"Lantern Story "_qs + QString::number(i);
            m.type = u"Movie"_qs;
            m.libraryId = DemoLibrary::moviesViewId;
            m.parentId = DemoLibrary::moviesViewId;
            m.productionYear = 2000 + i;
            server.library().addExtraItem(m);
        }
        await(f.state.replaceServers({demoServerProfile(server)}, server.serverId()));
        await(f.state.appearanceSettings().setDesktopUiLanguage(u"enUs"_qs));
        new ThemeScope(&host, AppTheme::dark(false, std::nullopt, UiTemplate::MinimalCovers));
        host.resize(1280, 720);
        workspace = new DesktopWorkspace(f.state, &host);
        workspace->resize(host.size());
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
    }

    DesktopWorkspaceController &c() const { return *workspace->controller(); }
    template<typename View> View *shown() const { return qobject_cast<View *>(workspace->sections()->view()); }

    // Types the query into the top bar's search box and submits it, as a person does.
    DesktopSearchPage *search(const QString &query)
    {
        QLineEdit *field = workspace->topBar()->searchField();
        if (!field->isVisible()) {
            // From the home: the search button opens the search section and its box.
            QTest::mouseClick(workspace->topBar()->button(DesktopGlyph::search), Qt::LeftButton);
            workspace->sections()->finishSwitch();
            if (!QTest::qWaitFor([&] { return field->isVisible(); }, 5000))
                return nullptr;
        }
        field->setFocus();
        field->clear();
        QTest::keyClicks(field, query);
        QTest::keyClick(field, Qt::Key_Return);
        const QString key = u"search:"_qs + query + u'-';
        if (!QTest::qWaitFor([&] { return workspace->sections()->key().startsWith(key) && shown<DesktopSearchPage>(); },
                             10000))
            return nullptr;
        DesktopSearchPage *page = shown<DesktopSearchPage>();
        if (!QTest::qWaitFor([&] { return !page->controller()->loading() && !page->groupTitles().isEmpty(); }, 20000))
            return nullptr;
        workspace->sections()->finishSwitch();
        return page;
    }
};

QStringList railTitles(DesktopLibraryPage *page)
{
    QStringList out;
    for (DesktopPosterRail *rail : page->rails())
        out << rail->inputs().title;
    return out;
}

int searchRequests(const DemoMediaServer &server)
{
    int n = 0;
    for (const DemoMediaServer::Request &r : server.requests())
        n += !r.queryValue(u"SearchTerm"_qs).isEmpty();
    return n;
}

QStringList labelTexts(QWidget *root)
{
    QStringList out;
    for (QLabel *label : root->findChildren<QLabel *>())
        out << label->text();
    return out;
}

} // namespace

class TestWorkspaceSections : public QObject
{
    Q_OBJECT
private slots:
    // The results list stands inside the search page's body, not directly under the section:
    // a wheel turn over it still collapses the top bar.
    void wheelOverSearchResultsCollapsesTheTopBar()
    {
        SectionsFixture w;
        DesktopSearchPage *page = w.search(u"Lantern"_qs);
        QVERIFY(page);
        QCOMPARE(page->groupTitles().size(), extraMovies);
        // The list scrolls once its layout has run, which a busy machine delays.
        const auto scrollingList = [page]() -> QScrollArea * {
            for (QScrollArea *area : page->findChildren<QScrollArea *>())
                if (area->isVisible() && area->verticalScrollBar()->maximum() > 0)
                    return area;
            return nullptr;
        };
        QTRY_VERIFY(scrollingList());
        QScrollArea *results = scrollingList();
        QCOMPARE(w.c().navigation().topBarVisibility(), 1.0);
        // The wheel turn as it reaches the list: the cards under the pointer leave it to the
        // list's viewport (a sent event does not travel up the parents as the window's does).
        QWidget *viewport = results->viewport();
        const QPointF at = viewport->rect().center();
        QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(0, -120), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
        QVERIFY(results->verticalScrollBar()->value() > 0);
        QVERIFY(w.c().navigation().topBarVisibility() < 1.0);
        // Back at the top, the bar is whole again.
        results->verticalScrollBar()->setValue(0);
        QCOMPARE(w.c().navigation().topBarVisibility(), 1.0);
    }

    // The setting changed as the settings page changes it; the top bar and the shown section
    // speak the new language at once, without a new load of the section.
    void languageReachesTheShownSection()
    {
        SectionsFixture w;
        DesktopLibraryPage *home = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((home = w.shown<DesktopLibraryPage>()) && railTitles(home).contains(u"Continue"_qs),
                                 20000);
        QCOMPARE(w.workspace->topBar()->state().title, u"Home"_qs);
        await(w.f.state.appearanceSettings().setDesktopUiLanguage(u"zhCn"_qs));
        QCOMPARE(w.shown<DesktopLibraryPage>(), home);
        QCOMPARE(w.workspace->topBar()->state().title, u"主页"_qs);
        QVERIFY2(railTitles(home).contains(u"继续观看"_qs), qPrintable(railTitles(home).join(u',')));
        QVERIFY(!railTitles(home).contains(u"Continue"_qs));

        DesktopSearchPage *search = w.search(u"Lantern"_qs);
        QVERIFY(search);
        QCOMPARE(search->headerTitle(), u"“Lantern”的结果"_qs);
        const int searches = searchRequests(w.server);
        QVERIFY(searches > 0);
        await(w.f.state.appearanceSettings().setDesktopUiLanguage(u"enUs"_qs));
        QCOMPARE(w.shown<DesktopSearchPage>(), search);
        QCOMPARE(search->headerTitle(), u"Results for \"Lantern\""_qs);
        QCOMPARE(search->countText(), QString::number(extraMovies) + u" works"_qs);
        QCOMPARE(search->groupTitles().size(), extraMovies);
        QTest::qWait(100);
        QCOMPARE(searchRequests(w.server), searches);

        MediaItem movie;
        movie.id = u"101"_qs;
        movie.type = u"Movie"_qs;
        w.c().openDetail(movie);
        DesktopDetailPage *detail = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((detail = w.shown<DesktopDetailPage>()) &&
                                     labelTexts(detail).contains(u"External Links"_qs),
                                 20000);
        await(w.f.state.appearanceSettings().setDesktopUiLanguage(u"zhCn"_qs));
        QCOMPARE(w.shown<DesktopDetailPage>(), detail);
        QVERIFY(labelTexts(detail).contains(u"外部链接"_qs));
        QVERIFY(!labelTexts(detail).contains(u"External Links"_qs));
    }
};

QTEST_MAIN(TestWorkspaceSections)
#include "tst_workspace_sections.moc"
