#include "../app/app_fixture.h"
#include "active_window.h"
#include "demo_media_server.h"

#include "app/desktop_ui/desktop_shell.h"
#include "app/desktop_ui/desktop_workspace.h"
#include "app/desktop_ui/pages/desktop_home_sections.h"
#include "app/desktop_ui/pages/desktop_library_page.h"
#include "app/desktop_ui/panels/desktop_media_card.h"
#include "app/desktop_ui/workspace/desktop_section_switcher.h"
#include "app/desktop_ui/workspace/desktop_workspace_controller.h"
#include "app/tavimo_app.h"
#include "ui/navigator.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWindow>

using namespace tavimo;
using tavimo::test::await;
using tavimo::test::DemoMediaServer;
using tavimo::test::StateFixture;

namespace {

// Events through the X server can lag far behind on a busy machine; waits end as soon as they hold.
constexpr int uiLimitMs = 30000;

// The whole application on the demo server's workspace, in a shown and active window.
struct AppFixture
{
    DemoMediaServer server{{.makeClips = false}};
    StateFixture f;
    std::unique_ptr<TavimoApp> app;

    AppFixture()
    {
        await(f.state.replaceServers({demoServerProfile(server)}, server.serverId()));
        await(f.state.appearanceSettings().setDesktopUiLanguage(u"enUs"_qs));
        app = std::make_unique<TavimoApp>(f.state, StateFixture::config());
        app->resize(1100, 640);
        app->show();
        QVERIFY(QTest::qWaitForWindowExposed(app.get()));
        QVERIFY(activateForKeys(app.get()));
    }

    QWindow *window() const { return app->windowHandle(); }

    DesktopWorkspace *workspace() const
    {
        auto *shell = qobject_cast<DesktopShell *>(app->navigator()->home());
        return shell ? qobject_cast<DesktopWorkspace *>(shell->home()) : nullptr;
    }

    DesktopSection section() const { return workspace()->controller()->navigation().section(); }

    // The home once its three rails show their cards.
    DesktopLibraryPage *home() const
    {
        DesktopWorkspace *w = workspace();
        auto *page = w ? qobject_cast<DesktopLibraryPage *>(w->sections()->view()) : nullptr;
        if (!page || page->rails().size() != 3)
            return nullptr;
        for (DesktopPosterRail *rail : page->rails())
            if (rail->cards().isEmpty())
                return nullptr;
        return page;
    }
};

DesktopPosterRail *railOf(DesktopLibraryPage *page, QWidget *card)
{
    for (DesktopPosterRail *rail : page->rails())
        if (rail->isAncestorOf(card))
            return rail;
    return nullptr;
}

// Whole but for a few pixels of its edges, which a rail's own viewport clips (a card is drawn a
// little taller than the rail leaves it), and not cut by the page around it.
bool inSight(QWidget *w)
{
    constexpr int edge = 6;
    const QRect seen = w->visibleRegion().boundingRect();
    return seen.top() <= edge && seen.left() <= edge && seen.bottom() >= w->height() - 1 - edge
        && seen.right() >= w->width() - 1 - edge;
}

} // namespace

class TestDesktopKeys : public QObject
{
    Q_OBJECT
private slots:
    // From a home card reached by Tab, the arrows move to the neighbouring cards, right along a
    // rail and down to the next one, and the rail and the page scroll to keep the card in sight.
    void arrowsMoveAmongTheHomeCards()
    {
        AppFixture a;
        DesktopLibraryPage *page = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((page = a.home()), uiLimitMs);
        // Events between the presses let a rail that the home refreshes meanwhile settle. Under
        // load the display has been seen to take the activation away meanwhile (no focus at all):
        // the window is made active again before the next press.
        for (int i = 0; i < 200 && !qobject_cast<DesktopMediaCard *>(QApplication::focusWidget()); ++i) {
            if (!QApplication::focusWidget())
                QVERIFY(activateForKeys(a.app.get()));
            QTest::keyClick(a.window(), Qt::Key_Tab);
            QCoreApplication::processEvents();
        }
        auto *card = qobject_cast<DesktopMediaCard *>(QApplication::focusWidget());
        QVERIFY2(card, QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "no focus");
        const QList<DesktopPosterRail *> rails = page->rails();
        QCOMPARE(railOf(page, card), rails.at(0));
        QCOMPARE(card, rails.at(0)->cards().first());

        QTest::keyClick(a.window(), Qt::Key_Right);
        QCOMPARE(QApplication::focusWidget(), rails.at(0)->cards().at(1));
        QTest::keyClick(a.window(), Qt::Key_Left);
        QCOMPARE(QApplication::focusWidget(), rails.at(0)->cards().first());

        // Down rail by rail; the last one lies below the window's fold until the page scrolls.
        const QList<DesktopMediaCard *> movies = rails.at(1)->cards();
        const QList<DesktopMediaCard *> shows = rails.at(2)->cards();
        QVERIFY(!inSight(shows.first()));
        QTest::keyClick(a.window(), Qt::Key_Down);
        QCOMPARE(QApplication::focusWidget(), movies.first());
        QTest::keyClick(a.window(), Qt::Key_Down);
        QCOMPARE(QApplication::focusWidget(), shows.first());
        QVERIFY(page->verticalScrollBar()->value() > 0);
        QTRY_VERIFY(inSight(shows.first()));
        QTest::keyClick(a.window(), Qt::Key_Up);
        QCOMPARE(QApplication::focusWidget(), movies.first());
        QTRY_VERIFY(inSight(movies.first()));

        // Right to the end of a rail wider than the window.
        QVERIFY(!inSight(movies.last()));
        for (int i = 1; i < movies.size(); ++i) {
            QTest::keyClick(a.window(), Qt::Key_Right);
            QCOMPARE(QApplication::focusWidget(), movies.at(i));
            QTRY_VERIFY(inSight(movies.at(i)));
        }
        auto *railScroll = movies.last()->parentWidget()->parentWidget()->parentWidget();
        QVERIFY(qobject_cast<QScrollArea *>(railScroll));
        QVERIFY(static_cast<QScrollArea *>(railScroll)->horizontalScrollBar()->value() > 0);
    }

    // Escape leaves a detail page that a mouse click opened, whoever holds the focus then; a
    // page pushed over the workspace still leaves by back, and the workspace stays where it is.
    void escapeLeavesADetailOpenedByMouse()
    {
        AppFixture a;
        DesktopLibraryPage *page = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((page = a.home()), uiLimitMs);
        QTest::mouseClick(page->rails().at(1)->cards().first(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(a.section(), DesktopSection::detail, uiLimitMs);
        QTRY_VERIFY_WITH_TIMEOUT(a.workspace()->sections()->view() && a.workspace()->sections()->view()->isVisible(),
                                 uiLimitMs);
        QTest::keyClick(a.window(), Qt::Key_Escape);
        QTRY_COMPARE_WITH_TIMEOUT(a.section(), DesktopSection::library, uiLimitMs);

        QTest::mouseClick(a.home()->rails().at(1)->cards().first(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(a.section(), DesktopSection::detail, uiLimitMs);
        Navigator *navigator = a.app->navigator();
        auto *over = new QWidget;
        auto pushed = navigator->open(over);
        QTRY_VERIFY_WITH_TIMEOUT(over->isVisible(), uiLimitMs);
        QTest::keyClick(a.window(), Qt::Key_Escape);
        QCOMPARE(navigator->depth(), 1);
        QVERIFY(!await(std::move(pushed)).isValid());
        QCOMPARE(a.section(), DesktopSection::detail);
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        fprintf(stderr, "tst_desktop_keys needs an X server: run it under xvfb-run\n");
        return 1;
    }
    QApplication app(argc, argv);
    TestDesktopKeys test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_desktop_keys.moc"
