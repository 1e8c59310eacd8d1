#include "../app/app_fixture.h"
#include "demo_media_server.h"

#include "app/desktop_ui/desktop_shell.h"
#include "app/desktop_ui/desktop_workspace.h"
#include "app/desktop_ui/pages/desktop_home_sections.h"
#include "app/desktop_ui/pages/desktop_library_page.h"
#include "app/desktop_ui/pages/detail/desktop_detail_page.h"
#include "app/desktop_ui/pages/person/desktop_person_page.h"
#include "app/desktop_ui/panels/desktop_glyph.h"
#include "app/desktop_ui/panels/desktop_top_bar.h"
#include "app/desktop_ui/view_models/desktop_detail_view_model.h"
#include "app/desktop_ui/view_models/desktop_person_view_model.h"
#include "app/desktop_ui/workspace/desktop_section_switcher.h"
#include "app/desktop_ui/workspace/desktop_workspace_controller.h"
#include "app/desktop_ui/workspace/desktop_workspace_navigation.h"
#include "app/pages/detail/person_page.h"
#include "app/pages/library/library_items_page.h"
#include "app/tavimo_app.h"
#include "ui/components/media_poster_tile.h"
#include "ui/navigator.h"

#include <QPointer>
#include <QScrollArea>
#include <QTest>

using namespace tavimo;
using namespace tavimo::test;

namespace {

// Waits end as soon as they hold; a busy machine delivers window events late.
constexpr int uiLimitMs = 30000;

// The root window logged in to the demo server (no clips), shown at its first size.
struct AppWalk
{
    DemoMediaServer server{DemoMediaServerOptions{.makeClips = false}};
    StateFixture f;
    std::unique_ptr<TavimoApp> app;

    AppWalk()
    {
        await(f.state.replaceServers({demoServerProfile(server)}, server.serverId()));
        app = std::make_unique<TavimoApp>(f.state, StateFixture::config());
        app->resize(TavimoApp::initialSize);
        app->show();
        if (!QTest::qWaitForWindowExposed(app.get()))
            qWarning("window not exposed");
    }

    DesktopWorkspace *workspace() const
    {
        auto *shell = qobject_cast<DesktopShell *>(app->navigator()->home());
        return shell ? qobject_cast<DesktopWorkspace *>(shell->home()) : nullptr;
    }
    QWidget *top() const { return app->navigator()->top(); }

    void click(QWidget *w)
    {
        QVERIFY(w->isVisible());
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }
    void escape() { QTest::keyClick(app->windowHandle(), Qt::Key_Escape); }
};

template <typename T>
T *shown(QWidget *root, const QString &name = {})
{
    for (T *w : root->findChildren<T *>(name))
        if (w->isVisible())
            return w;
    return nullptr;
}

} // namespace

// Walks through the whole window as a user does, with clicks and keys at the window.
class TestWorkspaceWalk : public QObject
{
    Q_OBJECT
private slots:
    // The top bar's Libraries, a library, a movie, one of its cast, then back until the server
    // is left: the items the closed pages showed are dropped with the server's content.
    void browseThenLeaveTheServer()
    {
        AppWalk walk;
        DesktopWorkspace *workspace = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((workspace = walk.workspace()) && !workspace->controller()->loadingMediaStats(),
                                 uiLimitMs);
        walk.click(workspace->topBar()->button(DesktopGlyph::videoCollection));

        QWidget *movies = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((movies = [&]() -> QWidget * {
                                     for (QWidget *w : walk.top()->findChildren<QWidget *>(u"libraryGridTile"_qs))
                                         if (w->property("libraryId") == u"lib-movies"_qs && w->isVisible())
                                             return w;
                                     return nullptr;
                                 }()),
                                 uiLimitMs);
        walk.click(movies->findChild<QWidget *>());

        LibraryItemsPage *items = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((items = walk.top()->findChild<LibraryItemsPage *>()), uiLimitMs);
        MediaPosterTile *tile = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((tile = shown<MediaPosterTile>(items)), uiLimitMs);
        walk.click(tile);

        QWidget *cast = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(walk.top()->objectName() == u"showDetailPage"_qs
                                     && (cast = shown<QWidget>(walk.top(), u"castCard"_qs)),
                                 uiLimitMs);
        if (auto *scroll = walk.top()->findChild<QScrollArea *>(u"detailScroll"_qs))
            scroll->ensureWidgetVisible(cast);
        walk.click(cast);
        QTRY_VERIFY_WITH_TIMEOUT(walk.top()->findChild<PersonPage *>() || qobject_cast<PersonPage *>(walk.top()),
                                 uiLimitMs);

        // Back out: the person, the movie, the library, the libraries, then the server.
        QPointer<DesktopWorkspace> alive(workspace);
        const auto where = [&]() -> QString {
            if (!alive || !walk.f.state.activeServerId())
                return u"left"_qs;
            return QString::number(walk.app->navigator()->depth()) + u'/'
                   + QString::number(alive->controller()->navigation().sectionStack().size());
        };
        for (int i = 0; i < 8 && where() != u"left"_qs; ++i) {
            const QString before = where();
            // Pages pushed over the workspace leave by Escape at the window; the workspace's
            // own steps by its back button.
            if (walk.top() != walk.app->navigator()->home())
                walk.escape();
            else
                walk.click(alive->topBar()->button(DesktopGlyph::back));
            QTRY_VERIFY_WITH_TIMEOUT(where() != before, uiLimitMs);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!walk.f.state.activeServerId(), uiLimitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!walk.workspace(), uiLimitMs);
    }
};

QTEST_MAIN(TestWorkspaceWalk)
#include "tst_workspace_walk.moc"
