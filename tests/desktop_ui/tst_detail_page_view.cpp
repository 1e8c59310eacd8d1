/*
 * Runs the detail page in a real window against a demo server and checks what its widgets show.
 * Most page tests build a fixture, then a window with a loaded page over it, and read the hero
 * through the page each time, since a change to the item makes the page replace the hero. Others
 * build a hero, chooser or overview text alone. Server traffic is checked by the recorded
 * requests, and two tests make the server refuse a connection or hold a reply.
 */
#include "detail_fixture.h"
#include "running_replies.h"

#include "app/desktop_ui/pages/detail/desktop_detail_page.h"
#include "app/desktop_ui/pages/detail/detail_hero_panel.h"
#include "app/desktop_ui/pages/detail/detail_hover_fade.h"
#include "app/desktop_ui/pages/detail/detail_media_info_section.h"
#include "app/desktop_ui/pages/detail/detail_overview_text.h"
#include "app/desktop_ui/pages/detail/detail_tech_dropdown.h"
#include "app/desktop_ui/pages/detail/episode_detail_colors.h"
#include "core/app_diagnostics_logger.h"
#include "ui/components/clamped_label.h"
#include "ui/components/kit_field_look.h"
#include "ui/components/kit_menu_row_look.h"
#include "ui/components/snack_bar.h"
#include "ui/kit_style.h"
#include "ui/theme_scope.h"

#include <QAbstractButton>
#include <QCursor>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <algorithm>

using namespace tavimo;
using namespace tavimo::test;

// Makes the enum usable as a test data column: addColumn and QFETCH store values in a QVariant.
// The macro has to stand outside every namespace, hence the qualified name.
Q_DECLARE_METATYPE(tavimo::DesktopUiLanguage)

namespace {

// The fixture has to be declared before this and so outlive it, because the model talks to the
// fixture's server. The window is a member by value and owns theme and page as its children, so
// neither pointer may be deleted here.
struct Shown
{
    QWidget window;
    ThemeScope *theme;
    DesktopDetailPage *page;
    QStringList played;

    Shown(DetailFixture &d, const QString &id, const QString &type, bool dark = true)
    {
        // The theme scope is parented to the window before the page is built under the same
        // window, so the page can find its theme from its first construction on.
        theme = new ThemeScope(&window, dark ? AppTheme::dark(false, std::nullopt, UiTemplate::MinimalCovers)
                                             : AppTheme::light(false, std::nullopt, UiTemplate::MinimalCovers));
        auto vm = d.model(id, type);
        // Loading ends before the page exists, so the page starts on a filled model and the tests
        // need not wait for data, only for widgets.
        await(vm->load(true));
        page = new DesktopDetailPage(vm, DesktopUiLanguage::enUs, {}, {}, &window);
        window.resize(1280, 800);
        // The window has no layout, so the page does not follow its size and gets it by hand.
        page->resize(window.size());
        window.show();
        QTRY_VERIFY(page->hero());
    }
};

// A missing label and an empty one both give an empty string. Comparing with a text that is not
// empty therefore also proves that the label exists.
QString text(QWidget *root, const QString &name)
{
    auto *label = root->findChild<QLabel *>(name);
    return label ? label->text() : QString();
}

} // namespace

// The detail page's widgets over a loaded view model: what the hero and the media information
// show, the more menu, the overview toggle and the sizes that depend on the width.
class TestDetailPageView : public QObject
{
    Q_OBJECT
private slots:
    void movieHeroAndMediaInformation()
    {
        DetailFixture d;
        Shown s(d, u"101"_qs, u"Movie"_qs);
        DetailHeroPanel *hero = s.page->hero();
        QCOMPARE(text(hero, u"detailTitle"_qs), u"Northern Lights"_qs);
        QVERIFY(!hero->findChild<QLabel *>(u"detailSubtitle"_qs)); // a movie has none
        // The choosers are counted by type under the hero, so a fourth one added for movies has to
        // be reflected here.
        QCOMPARE(hero->findChildren<DetailTechDropdown *>().size(), 3);
        QCOMPARE(hero->findChild<QAbstractButton *>(u"detailMore"_qs)->toolTip(), u"More"_qs);
        QVERIFY(s.page->mediaInfo());
        QVERIFY(s.page->mediaInfo()->headerText().startsWith(u"MKV · "_qs));
        QCOMPARE(s.page->mediaInfo()->cards().size(), 4);

        // Each entry pairs the id that chooseMore takes with the label the user reads. Both the
        // order and the count are checked.
        QList<std::pair<QString, QString>> entries = hero->moreEntries();
        QCOMPARE(entries.size(), 3);
        QCOMPARE(entries[0], std::pair(u"add_list"_qs, u"Add to list"_qs));
        QCOMPARE(entries[1], std::pair(u"mark_watched"_qs, u"Mark watched"_qs));
        QCOMPARE(entries[2], std::pair(u"launch_external_mpv"_qs, u"Open in external MPV"_qs));

        // "Mark watched" from the menu marks the item; the rebuilt hero offers the way back.
        hero->chooseMore(u"mark_watched"_qs);
        // The star stands for the user's id in the path. The request leaves asynchronously, so the
        // count is polled until it is 1.
        QTRY_COMPARE(d.server.requestsTo(u"/Users/*/Items/101/UserData"_qs).size(), 1);
        // The hero is fetched from the page again on each poll, because marking replaces it; the
        // local pointer taken at the top must not be used from here on. The entry keeps its second
        // place and only its id changes.
        QTRY_VERIFY(s.page->hero() && s.page->hero()->moreEntries()[1].first == u"mark_unwatched"_qs);
        QTRY_COMPARE(s.page->hero()->findChild<QPushButton *>(u"detailWatched"_qs)->text(), u"Watched"_qs);
        s.page->hero()->chooseMore(u"mark_watched"_qs); // not offered while played: nothing
        s.page->hero()->chooseMore(u"add_list"_qs);
        // Nothing can be polled for when no request is expected, so the test gives a wrong one 50
        // ms to arrive and then checks that the count is still 1.
        QTest::qWait(50);
        QCOMPARE(d.server.requestsTo(u"/Users/*/Items/101/UserData"_qs).size(), 1);
    }

    // Runs in the light theme, unlike the other page tests that use this helper, so that the last
    // check covers the light colours.
    void seriesHasNoChoosersAndNoMediaInformation()
    {
        DetailFixture d;
        Shown s(d, u"201"_qs, u"Series"_qs, false);
        QCOMPARE(text(s.page->hero(), u"detailTitle"_qs), u"Harbor Detectives"_qs);
        QVERIFY(s.page->hero()->findChildren<DetailTechDropdown *>().isEmpty());
        QVERIFY(!s.page->mediaInfo());
        // Compares addresses, not values: the page has to resolve to the one shared light set, and
        // an equal copy would fail.
        QCOMPARE(&EpisodeDetailColors::of(s.page), &EpisodeDetailColors::light());
    }

    void overviewToggleSurvivesRebuilds()
    {
        DetailFixture d;
        Shown s(d, u"101"_qs, u"Movie"_qs);
        DetailOverviewText *overview = s.page->hero()->overview();
        QVERIFY(overview->hasToggle());
        QCOMPARE(overview->toggle()->text(), u"More"_qs);
        // The click changes the text in place; up to here the hero is still the one found above.
        overview->toggle()->click();
        QCOMPARE(overview->toggle()->text(), u"Collapse"_qs);
        // Kept only to be compared with the new pointer. After the toggle the old hero may be
        // gone, so it must not be dereferenced.
        DetailHeroPanel *before = s.page->hero();
        s.page->viewModel()->toggleFavorite(); // the page builds its hero anew
        QTRY_VERIFY(s.page->hero() != before);
        // The overview asked here is a new widget, so the expanded state has to be handed over
        // from outside the old hero.
        QVERIFY(s.page->hero()->overview()->expanded());
    }

    // The page builds its hero anew on every change; a control under the resting pointer comes
    // back hovered, at once, and the others do not.
    void hoverSurvivesRebuilds()
    {
        DetailFixture d;
        Shown s(d, u"101"_qs, u"Movie"_qs);
        // Looked up afresh each time: every rebuild replaces the controls.
        const auto control = [&](const QString &name) {
            return s.page->hero() ? s.page->hero()->findChild<QAbstractButton *>(name) : nullptr;
        };
        // Gives null while the button or its fade is missing, which happens in the middle of a
        // rebuild. Waiting conditions therefore test the pointer before they ask for its state.
        const auto fade = [&](const QString &name) {
            QAbstractButton *button = control(name);
            return button ? button->findChild<DetailHoverFade *>() : nullptr;
        };
        const QString heart = u"detailFavorite"_qs;
        // A button that is not laid out has no useful centre, and the pointer would be placed on
        // the wrong spot.
        QTRY_VERIFY(control(heart) && control(heart)->isVisible() && control(heart)->width() > 0);
        QTest::qWait(50); // the rebuilds of the first show
        QAbstractButton *button = control(heart);
        // The real pointer has to rest there, since a rebuilt button gets no mouse event of its
        // own to learn from. The simulated move after it gives the present button its event.
        QCursor::setPos(button->mapToGlobal(button->rect().center()));
        QTest::mouseMove(button, button->rect().center());
        QTRY_VERIFY(fade(heart) && fade(heart)->hovered());
        DetailHeroPanel *before = s.page->hero();
        s.page->viewModel()->toggleFavorite();
        QTRY_VERIFY(s.page->hero() != before);
        QTRY_VERIFY(fade(heart) && fade(heart)->hovered());
        // Full progress right after the rebuild shows that the fade was not started again from
        // zero, which would be seen as a flicker.
        QCOMPARE(fade(heart)->progress(), 1.0);
        // The counter-check: a rebuild that marked every control as hovered would pass the lines
        // above.
        QVERIFY(!fade(u"detailMore"_qs)->hovered());
    }

    // The title keeps to two lines; a longer one ends in an ellipsis.
    void longTitleEndsInAnEllipsis()
    {
        MediaItem item;
        item.id = u"x"_qs;
        item.type = u"Movie"_qs;
        item.name = u"A very long title that goes on and on across the hero far beyond what two lines of it hold"_qs;
        // The hero stands alone here, without page, model or server: the item and the
        // constructor's flags are all it needs.
        DetailHeroPanel hero(item, std::nullopt, DesktopUiLanguage::enUs, false, false, {}, false, {});
        // The height is derived from the width, so both have to be given together for the title to
        // get its real room.
        hero.resize(820, hero.heightForWidth(820));
        hero.show();
        auto *title = hero.findChild<ClampedLabel *>(u"detailTitle"_qs);
        QVERIFY(title);
        // The label is cut to the width it has, so its text means nothing before the layout has
        // given it one.
        QTRY_VERIFY(title->width() > 1);
        QCOMPARE(title->fullText(), item.name);
        // The shortened text carries its line break as a newline, while fullText keeps the name
        // whole.
        const QStringList lines = title->text().split(u'\n');
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.last().endsWith(u"…"_qs));
        // Exactly two line spacings: the rest of the title may not leave a hidden third line in
        // the height.
        QCOMPARE(title->height(), 2 * title->fontMetrics().lineSpacing());

        item.name = u"Short"_qs;
        DetailHeroPanel shortHero(item, std::nullopt, DesktopUiLanguage::enUs, false, false, {}, false, {});
        shortHero.resize(820, shortHero.heightForWidth(820));
        shortHero.show();
        auto *shortTitle = shortHero.findChild<ClampedLabel *>(u"detailTitle"_qs);
        QTRY_VERIFY(shortTitle->width() > 1);
        QCOMPARE(shortTitle->text(), u"Short"_qs);
    }

    // The two rows sit on both sides of the limit: 90 characters are still shown without a toggle,
    // 91 bring one.
    void overviewToggleThreshold_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("toggle");
        QTest::newRow("90") << 90 << false;
        QTest::newRow("91") << 91 << true;
    }
    void overviewToggleThreshold()
    {
        QFETCH(int, length);
        QFETCH(bool, toggle);
        // The text is one unbroken run of characters and the widget is never laid out, so the
        // decision rests on the length and not on the lines it would fill.
        DetailOverviewText overview(QString(length, u'x'), u"More"_qs, u"Collapse"_qs);
        QCOMPARE(overview.hasToggle(), toggle);
    }

    // Episode posters are 16:9 with the fraction dropped, movie posters 2:3. A narrow episode
    // poster takes the width less 56, held between 220 and 520: 500 gives 444, and 444 x 9 / 16 =
    // 249.75 gives 249; 250 would give 194 and is raised to 220; 799 would give 743 and is cut to
    // 520. For movies 260 gives 390.
    void posterSizes_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("width");
        QTest::addColumn<QSize>("poster");
        QTest::newRow("episode, narrow") << u"Episode"_qs << 500 << QSize(444, 249);
        QTest::newRow("episode, narrow, at least 220") << u"Episode"_qs << 250 << QSize(220, 123);
        QTest::newRow("episode, narrow, at most 520") << u"Episode"_qs << 799 << QSize(520, 292);
        QTest::newRow("episode, wide") << u"Episode"_qs << 1000 << QSize(340, 191);
        QTest::newRow("episode, 1200") << u"Episode"_qs << 1200 << QSize(400, 225);
        QTest::newRow("movie, narrow") << u"Movie"_qs << 700 << QSize(260, 390);
        QTest::newRow("movie, 1000") << u"Movie"_qs << 1000 << QSize(320, 480);
    }
    // The size comes from a static function of item type and width, so no hero is built.
    void posterSizes()
    {
        QFETCH(QString, type);
        QFETCH(int, width);
        QFETCH(QSize, poster);
        MediaItem item;
        item.type = type;
        QCOMPARE(DetailHeroPanel::posterSize(item, width), poster);
    }

    // The hero's menus are the kit's: 48 px rows, and before the chosen option's label the check
    // mark in the theme's primary colour, where the other rows show none.
    void heroMenusTakeTheKitRows()
    {
        // setStyle does not take ownership. The style is declared first so that it is destroyed
        // last, after both menus that use it.
        KitStyle style;
        QWidget root;
        new ThemeScope(&root, AppTheme::light(false, std::nullopt, UiTemplate::MinimalCovers));
        root.resize(400, 300);
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        DetailTechDropdown chooser(u"Audio"_qs, u"English"_qs, DetailGlyph::audioTrack,
                                   {{u"0"_qs, u"Chinese"_qs}, {u"1"_qs, u"English"_qs}}, u"1"_qs, {}, &root);
        // The menu has both an owner here and a parent. It is declared after the root and so
        // destroyed before it, which takes it off the parent's list and avoids a second delete.
        std::unique_ptr<QMenu> menu(chooser.buildMenu(&root));
        menu->setStyle(&style);
        menu->popup(root.mapToGlobal(QPoint(10, 10)));
        QVERIFY(QTest::qWaitForWindowExposed(menu.get()));
        const QList<QAction *> rows = menu->actions();
        QCOMPARE(rows.size(), 2);
        const QImage image = menu->grab().toImage();
        // Row geometry is in logical pixels, the grabbed image in device pixels. At a ratio of 2
        // the point (10, 20) is read at (20, 40).
        const qreal dpr = image.devicePixelRatio();
        const QColor primary = themeOnSurface(menu.get(), menu->palette()).scheme.primary;
        // One pixel near the primary colour within the mark's square is enough, so the test does
        // not depend on the exact drawing of the check mark.
        const auto markedInPrimary = [&](QAction *row) {
            const QRect r = menu->actionGeometry(row);
            // The square is 18 px wide and high, starts at the side padding and is centred on the
            // row. In a 48 px row starting at 0 the centre is 23, so it covers 14 to 31.
            const QRect mark(r.left() + KitMenuRowLook::sidePadding, r.center().y() - 9, 18, 18);
            for (int y = mark.top(); y <= mark.bottom(); ++y)
                for (int x = mark.left(); x <= mark.right(); ++x) {
                    const QColor c = image.pixelColor(QPoint(x, y) * dpr);
                    // A tolerance below 24 per channel allows for rounding and smoothed edges.
                    if (std::abs(c.red() - primary.red()) < 24 && std::abs(c.green() - primary.green()) < 24
                        && std::abs(c.blue() - primary.blue()) < 24)
                        return true;
                }
            return false;
        };
        for (QAction *row : rows)
            QCOMPARE(menu->actionGeometry(row).height(), KitMenuRowLook::rowHeight);
        // The first row proves that neither its label nor its background reaches the primary
        // colour inside the square; without it the next check would say little.
        QVERIFY(!markedInPrimary(rows.at(0)));
        QVERIFY(markedInPrimary(rows.at(1)));
        menu->close();

        MediaItem item;
        item.type = u"Movie"_qs;
        DetailHeroPanel hero(item, std::nullopt, DesktopUiLanguage::enUs, false, false, {}, false, {}, &root);
        std::unique_ptr<QMenu> more(hero.buildMoreMenu(&root));
        more->setStyle(&style);
        more->popup(root.mapToGlobal(QPoint(10, 10)));
        QVERIFY(QTest::qWaitForWindowExposed(more.get()));
        QCOMPARE(more->actions().size(), 3);
        for (QAction *row : more->actions())
            QCOMPARE(more->actionGeometry(row).height(), KitMenuRowLook::rowHeight);
        more->close();
    }

    // With no options the menu still gets one row, disabled, so it opens with an explanation
    // instead of empty.
    void emptyChooserOffersNoOptions()
    {
        DetailTechDropdown chooser(u"Audio"_qs, u"Default audio"_qs, DetailGlyph::audioTrack, {}, QString(), {});
        QCOMPARE(chooser.toolTip(), u"Audio options"_qs);
        std::unique_ptr<QMenu> menu(chooser.buildMenu(nullptr));
        QCOMPARE(menu->actions().size(), 1);
        QCOMPARE(menu->actions().first()->text(), u"No options"_qs);
        QVERIFY(!menu->actions().first()->isEnabled());
    }

    // A server that refuses the connection when the user marks the item watched: the snack tells
    // it in the interface's language after the page's own words, and the diagnostics log keeps
    // the system's words.
    void refusedMarkIsWordedInTheSnack_data()
    {
        QTest::addColumn<DesktopUiLanguage>("language");
        QTest::addColumn<QString>("snack");
        QTest::newRow("Chinese") << DesktopUiLanguage::zhCn << u"标记失败：无法连接到服务器：连接被拒绝，请确认服务器已开启"_qs;
        QTest::newRow("English") << DesktopUiLanguage::enUs
                                 << u"Failed to mark watched: Could not connect to the server: the connection was refused. "
                                    u"Check that the server is running."_qs;
    }
    void refusedMarkIsWordedInTheSnack()
    {
        QFETCH(DesktopUiLanguage, language);
        QFETCH(QString, snack);
        DetailFixture d;
        // Nothing listens on the loopback's port 1.
        ServerProfile refusing = d.profile;
        refusing.baseUrl = u"http://127.0.0.1:1"_qs;
        QWidget window;
        new ThemeScope(&window, AppTheme::dark(false, std::nullopt, UiTemplate::MinimalCovers));
        // Nothing is loaded beforehand, as this server cannot answer. The page still has to offer
        // a working button for the item.
        auto *page = new DesktopDetailPage(d.model(u"101"_qs, u"Movie"_qs, refusing), language, {}, {}, &window);
        window.resize(1280, 800);
        page->resize(window.size());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QAbstractButton *watched = nullptr;
        // The button is looked up again on every poll, so the pointer kept at the end belongs to
        // the hero now shown.
        QTRY_VERIFY_WITH_TIMEOUT(page->hero() && (watched = page->hero()->findChild<QAbstractButton *>(u"detailWatched"_qs))
                                     && watched->isVisible() && watched->isEnabled(),
                                 20000);
        // The failed load may have logged the same words already. Only entries added after this
        // count, taken before the click, are searched below.
        const qsizetype logged = AppDiagnosticsLogger::instance().snapshot().size();
        QTest::mouseClick(watched, Qt::LeftButton);
        QLabel *shown = nullptr;
        // Searched from the window and not from the page, since the snack need not be a child of
        // the page.
        QTRY_VERIFY_WITH_TIMEOUT((shown = window.findChild<QLabel *>(QString::fromLatin1(SnackBar::objectName))), 20000);
        QCOMPARE(shown->text(), snack);
        const QList<AppDiagnosticsLogEntry> entries = AppDiagnosticsLogger::instance().snapshot().mid(logged);
        QVERIFY(std::any_of(entries.cbegin(), entries.cend(), [](const AppDiagnosticsLogEntry &e) {
            return e.toTextLine().contains(u"Connection refused");
        }));
    }

    // The page is destroyed, as the workspace does on back, while each of its loads is held by the
    // server; the load then ends, answered or failed, with the page and its model gone. Seasons
    // come as an item list, the first one a series asks for.
    void leftWhileALoadRuns_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("held");
        QTest::addColumn<bool>("fails");
        // Each load is crossed with both endings, so ten loads give twenty rows, named like
        // "movie: detail, then answers".
        const struct
        {
            const char *name, *id, *type, *held;
        } loads[] = {
            {"movie: detail", "105", "Movie", "/Users/*/Items/105"},
            {"movie: playback information", "105", "Movie", "/Items/105/PlaybackInfo"},
            {"movie: similar", "105", "Movie", "/Users/*/Items/105/Similar"},
            {"series: detail", "201", "Series", "/Users/*/Items/201"},
            {"series: seasons", "201", "Series", "/Users/*/Items"},
            {"series: similar", "201", "Series", "/Users/*/Items/201/Similar"},
            {"episode: detail", "201-1-2", "Episode", "/Users/*/Items/201-1-2"},
            {"episode: seasons", "201-1-2", "Episode", "/Users/*/Items"},
            {"episode: playback information", "201-1-2", "Episode", "/Items/201-1-2/PlaybackInfo"},
            {"episode: similar", "201-1-2", "Episode", "/Users/*/Items/201-1-2/Similar"},
        };
        for (const bool fails : {false, true})
            for (const auto &load : loads)
                QTest::addRow("%s, then %s", load.name, fails ? "fails" : "answers")
                    << QString::fromLatin1(load.id) << QString::fromLatin1(load.type)
                    << QString::fromLatin1(load.held) << fails;
    }
    void leftWhileALoadRuns()
    {
        QFETCH(QString, id);
        QFETCH(QString, type);
        QFETCH(QString, held);
        QFETCH(bool, fails);
        DetailFixture d;
        // The fault is set before the page exists, so that the first request to this path is
        // already held. Without a status the reply is a normal answer once released, otherwise a
        // 500.
        d.server.setFault(held, {.status = fails ? std::optional<int>(500) : std::nullopt, .held = true});
        QWidget window;
        new ThemeScope(&window, AppTheme::dark(false, std::nullopt, UiTemplate::MinimalCovers));
        QPointer<DesktopDetailPage> page = new DesktopDetailPage(d.model(id, type), DesktopUiLanguage::enUs, {}, {}, &window);
        // Only the page may keep the model alive: the pointer from the fixture was a temporary,
        // and this one is weak.
        std::weak_ptr<DesktopDetailViewModel> model = page->viewModel();
        window.resize(1280, 800);
        page->resize(window.size());
        window.show();
        // Waits until the server has the request. Deleting the page earlier would test a load that
        // had not begun.
        QTRY_VERIFY_WITH_TIMEOUT(!d.server.requestsTo(held).isEmpty(), 20000);
        delete page;
        // A running load that held a strong reference to the model would show up here.
        QVERIFY(model.expired());
        // The faults go first, so that nothing new is held; then exactly one reply must be waiting
        // to be released.
        d.server.clearFaults();
        QCOMPARE(d.server.releaseHeld(), 1);
        // Keeps the event loop running until the late reply has ended. A handler that still
        // reached for the page or the model would do so now.
        QVERIFY(waitUntilRepliesEnd());
    }
};

// Makes a QApplication, which the widgets need, and runs every private slot. The moc output is
// included below because the Q_OBJECT class lives in a source file.
QTEST_MAIN(TestDetailPageView)
#include "tst_detail_page_view.moc"
