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
        ServerProfile profile;
        profile.id = server.serverId();
        profile.serverType = MediaServerType::Emby;
        profile.name = server.serverName();
        profile.baseUrl = server.baseUrl().toString();
        profile.token = server.issueToken();
        profile.userId = server.userId();
        profile.username = server.username();
        await(f.state.replaceServers({profile}, profile.id));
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
    // Libraries, a movie of the library page, one of its cast, then back until the server is
    // left: the items the closed pages showed are dropped with the server's content.
    void browseThenLeaveTheServer()
    {
        AppWalk walk;
        DesktopWorkspace *workspace = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((workspace = walk.workspace()), uiLimitMs);
        DesktopLibraryPage *home = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((home = shown<DesktopLibraryPage>(workspace)) && home->categoryStrip()
                                     && !home->categoryStrip()->cards().isEmpty(),
                                 uiLimitMs);
        DesktopCategoryCard *movies = nullptr;
        for (DesktopCategoryCard *card : home->categoryStrip()->cards())
            if (card->name() == u"Movies"_qs)
                movies = card;
        QVERIFY(movies);
        walk.click(movies);

        LibraryItemsPage *items = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((items = walk.top()->findChild<LibraryItemsPage *>()), uiLimitMs);
        MediaPosterTile *tile = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((tile = shown<MediaPosterTile>(items)), uiLimitMs);
        const QString movieName = tile->data().title;
        walk.click(tile);

        // The library page closes; the workspace shows the movie's detail.
        QTRY_VERIFY_WITH_TIMEOUT(walk.top() == walk.app->navigator()->home(), uiLimitMs);
        DesktopWorkspaceController &c = *workspace->controller();
        QTRY_VERIFY_WITH_TIMEOUT(c.detailViewModel() && !c.detailViewModel()->loading()
                                     && c.detailViewModel()->detail().name == movieName && !workspace->sections()->switching(),
                                 uiLimitMs);
        QWidget *person = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((person = [&]() -> QWidget * {
                                     for (QWidget *w : workspace->findChildren<QWidget *>())
                                         if (w->objectName().startsWith(u"personCard:"_qs) && w->isVisible())
                                             return w;
                                     return nullptr;
                                 }()),
                                 uiLimitMs);
        if (auto *scroll = shown<DesktopDetailPage>(workspace))
            scroll->ensureWidgetVisible(person);
        walk.click(person);
        DesktopPersonPage *personPage = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((personPage = walk.top()->findChild<DesktopPersonPage *>()), uiLimitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!personPage->viewModel()->loading(), uiLimitMs);

        // Back out: the person page, the detail, the library page it came from, then the server.
        QPointer<DesktopWorkspace> alive(workspace);
        const auto where = [&]() -> QString {
            if (!alive || !walk.f.state.activeServerId())
                return u"left"_qs;
            const DesktopWorkspaceNavigation &nav = alive->controller()->navigation();
            return QString::number(quintptr(walk.top())) + u'/' + QString::number(nav.sectionStack().size()) + u'/'
                   + (nav.detail() ? nav.detail()->item.id : QString());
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
            QTRY_VERIFY_WITH_TIMEOUT(!alive || !alive->sections()->switching(), uiLimitMs);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!walk.f.state.activeServerId(), uiLimitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!walk.workspace(), uiLimitMs);
    }
};

QTEST_MAIN(TestWorkspaceWalk)
#include "tst_workspace_walk.moc"
