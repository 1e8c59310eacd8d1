/*
 * Checks the workspace's navigation state without a window: the section stack, the detail on show
 * with its history, the way back to a library items page, the top bar's collapse and the language
 * codes. Most back rules sit in one table, whose rows are short move scripts that play() turns
 * into calls on a navigation object. The resulting state is flattened into strings by the helpers,
 * so a failed row prints readable text. Each test, and each table row that navigates, starts from
 * a new object, so no row depends on another.
 */
#include "app/desktop_ui/models/desktop_ui_language.h"
#include "app/desktop_ui/workspace/desktop_workspace_navigation.h"

#include <QTest>

using namespace tavimo;
using Nav = DesktopWorkspaceNavigation;

namespace {

MediaItem item(const QString &id)
{
    MediaItem m;
    m.id = id;
    m.name = u"Item "_qs + id;
    return m;
}

// The switch has no default, so a compiler with switch warnings on can point out an enumerator
// added later. The return after it covers values outside the enum.
QString sectionName(DesktopSection s)
{
    switch (s) {
    case DesktopSection::library: return u"library"_qs;
    case DesktopSection::search: return u"search"_qs;
    case DesktopSection::detail: return u"detail"_qs;
    }
    return {};
}

QString stepName(Nav::BackStep s)
{
    switch (s) {
    case Nav::BackStep::closedSidebar: return u"closedSidebar"_qs;
    case Nav::BackStep::previousDetail: return u"previousDetail"_qs;
    case Nav::BackStep::reopenLibraryItems: return u"reopenLibraryItems"_qs;
    case Nav::BackStep::previousSection: return u"previousSection"_qs;
    case Nav::BackStep::leaveServer: return u"leaveServer"_qs;
    }
    return {};
}

// Plays moves written as "detail:ID", "libdetail:ID" (chosen on a library items page),
// "items:ID" (a library items page opened), "search:TEXT", "tab:home|favorites", "sidebar",
// "server" (a server chosen in the sidebar) and "back"; answers what the last back did.
QString play(Nav &nav, const QStringList &moves)
{
    // Stays null when the script has no back, which is why such rows expect QString(). With
    // several backs each overwrites the one before, so a row checks only the final step.
    QString lastStep;
    for (const QString &move : moves) {
        // Takes everything after the first colon: "detail:a" gives "a", and a move without a
        // colon, such as "back", gives an empty argument.
        const QString arg = move.section(u':', 1);
        if (move.startsWith(u"detail:"))
            nav.openDetail(item(arg), std::nullopt, {});
        else if (move.startsWith(u"libdetail:"))
            nav.openDetail(item(arg), std::nullopt, {true, true, DesktopSectionTransition::push});
        else if (move.startsWith(u"items:"))
            nav.setLibraryItemsBackTarget({arg, u"Films"_qs});
        else if (move.startsWith(u"search:"))
            nav.submitSearch(arg);
        else if (move.startsWith(u"tab:"))
            nav.chooseHomeTab(arg == u"home" ? DesktopHomeTab::home : DesktopHomeTab::favorites);
        else if (move == u"sidebar")
            nav.toggleSidebar();
        else if (move == u"server")
            nav.returnHomeForServerChoice();
        else if (move == u"back")
            lastStep = stepName(nav.back().step);
        else
            qFatal("unknown move %s", qPrintable(move));
    }
    return lastStep;
}

// Joins the sections from the bottom up, so the last name is the section on show. moves() relies
// on this order.
QString stackOf(const Nav &nav)
{
    QStringList names;
    for (DesktopSection s : nav.sectionStack())
        names << sectionName(s);
    return names.join(u',');
}

// Oldest entry first. The item on show is not part of it: after opening a, b and c the history is
// "a,b" and the detail is c.
QString historyOf(const Nav &nav)
{
    QStringList ids;
    for (const DesktopDetailStackEntry &e : nav.detailHistory())
        ids << e.item.id;
    return ids.join(u',');
}

} // namespace

class TestWorkspaceNavigation : public QObject
{
    Q_OBJECT
private slots:
    void startsOnTheLibraryHome()
    {
        Nav nav;
        QCOMPARE(stackOf(nav), u"library"_qs);
        QVERIFY(nav.sidebarCollapsed());
        QCOMPARE(nav.transition(), DesktopSectionTransition::fade);
        QCOMPARE(nav.topBarVisibility(), 1.0);
        // On the library home the argument alone decides the answer; the stack has nothing to go
        // back to.
        QVERIFY(!nav.canGoBack(false));
        QVERIFY(nav.canGoBack(true));
    }

    void moves_data()
    {
        // The values streamed into each row must follow the order and types of these columns,
        // because QTest checks the types as they are added.
        QTest::addColumn<QStringList>("moves");
        QTest::addColumn<QString>("lastStep");
        QTest::addColumn<QString>("stack");
        QTest::addColumn<QString>("detail"); // id shown, or "none"
        QTest::addColumn<QString>("history");
        QTest::addColumn<QString>("backTarget");
        QTest::addColumn<DesktopSectionTransition>("transition");
        using T = DesktopSectionTransition;
        // Opening b from the search replaces a without putting it in the history. So the first
        // back leaves b's section instead of returning to a, and the second reaches a detail
        // section that has nothing to show.
        const QStringList fourBacks{u"detail:a"_qs, u"search:x"_qs, u"detail:b"_qs};
        QTest::newRow("the four backs: 1 shows the search") << (fourBacks + QStringList{u"back"_qs}) << u"previousSection"_qs
                                                           << u"library,detail,search"_qs << u"none"_qs << QString()
                                                           << QString() << T::pull;
        QTest::newRow("the four backs: 2 detail section without a detail")
            << (fourBacks + QStringList{u"back"_qs, u"back"_qs}) << u"previousSection"_qs << u"library,detail"_qs
            << u"none"_qs << QString() << QString() << T::pull;
        QTest::newRow("the four backs: 3 the library home")
            << (fourBacks + QStringList{u"back"_qs, u"back"_qs, u"back"_qs}) << u"previousSection"_qs << u"library"_qs
            << u"none"_qs << QString() << QString() << T::pull;
        // The transition is still the pull of the third back, since leaving the server sets none.
        QTest::newRow("the four backs: 4 leaves the server")
            << (fourBacks + QStringList{u"back"_qs, u"back"_qs, u"back"_qs, u"back"_qs}) << u"leaveServer"_qs
            << u"library"_qs << u"none"_qs << QString() << QString() << T::pull;
        QTest::newRow("back from a search entered from a detail keeps that detail")
            << QStringList{u"detail:a"_qs, u"search:x"_qs, u"back"_qs} << u"previousSection"_qs
            << u"library,detail"_qs << u"a"_qs << QString() << QString() << T::pull;
        QTest::newRow("details opened from details walk back one by one")
            << QStringList{u"detail:a"_qs, u"detail:b"_qs, u"detail:c"_qs, u"back"_qs} << u"previousDetail"_qs
            << u"library,detail"_qs << u"b"_qs << u"a"_qs << QString() << T::pull;
        QTest::newRow("the item on show again adds no history")
            << QStringList{u"detail:a"_qs, u"detail:a"_qs} << QString() << u"library,detail"_qs << u"a"_qs
            << QString() << QString() << T::push;
        // Closing the sidebar uses up the whole back: b stays on show, a stays in the history, and
        // the transition is still the push from opening b.
        QTest::newRow("back with the sidebar open only closes it")
            << QStringList{u"detail:a"_qs, u"detail:b"_qs, u"sidebar"_qs, u"back"_qs} << u"closedSidebar"_qs
            << u"library,detail"_qs << u"b"_qs << u"a"_qs << QString() << T::push;
        // The options of "libdetail" keep the target set by "items". It is still set after the
        // back, so lib1 can be read from it to reopen that page.
        QTest::newRow("back from a detail of a library items page reopens that page")
            << QStringList{u"items:lib1"_qs, u"libdetail:a"_qs, u"back"_qs} << u"reopenLibraryItems"_qs
            << u"library"_qs << u"none"_qs << QString() << u"lib1"_qs << T::pull;
        // Same start as the row above, but opened with default options, which clears the target.
        QTest::newRow("a detail from the library drops the back target")
            << QStringList{u"items:lib1"_qs, u"detail:a"_qs} << QString() << u"library,detail"_qs << u"a"_qs
            << QString() << QString() << T::push;
        // Opening b from a detail leaves the target alone, unlike opening one from the library.
        // The back returns to a, with lib1 still set.
        QTest::newRow("the history beats the back target")
            << QStringList{u"items:lib1"_qs, u"libdetail:a"_qs, u"detail:b"_qs, u"back"_qs} << u"previousDetail"_qs
            << u"library,detail"_qs << u"a"_qs << QString() << u"lib1"_qs << T::pull;
        QTest::newRow("a search twice stays one section")
            << QStringList{u"search:x"_qs, u"search:y"_qs} << QString() << u"library,search"_qs << u"none"_qs
            << QString() << QString() << T::flip;
        // Only the section stack is reset. The detail b and its history a survive although the
        // library is on show.
        QTest::newRow("a home tab resets the stack and keeps the detail")
            << QStringList{u"detail:a"_qs, u"detail:b"_qs, u"tab:favorites"_qs} << QString() << u"library"_qs
            << u"b"_qs << u"a"_qs << QString() << T::stack;
        // Unlike a home tab, this clears the detail, the history and the back target as well.
        QTest::newRow("a server choice returns to an empty home")
            << QStringList{u"items:lib1"_qs, u"libdetail:a"_qs, u"detail:b"_qs, u"sidebar"_qs, u"server"_qs}
            << QString() << u"library"_qs << u"none"_qs << QString() << QString() << T::fade;
        QTest::newRow("back on the library home leaves the server")
            << QStringList{u"back"_qs} << u"leaveServer"_qs << u"library"_qs << u"none"_qs << QString() << QString()
            << T::fade;
    }
    void moves()
    {
        QFETCH(QStringList, moves);
        QFETCH(QString, lastStep);
        QFETCH(QString, stack);
        QFETCH(QString, detail);
        QFETCH(QString, history);
        QFETCH(QString, backTarget);
        QFETCH(DesktopSectionTransition, transition);
        Nav nav;
        QCOMPARE(play(nav, moves), lastStep);
        QCOMPARE(stackOf(nav), stack);
        // The section on show must equal the top of the stack: for "library,detail" the last part
        // is "detail".
        QCOMPARE(sectionName(nav.section()), stack.section(u',', -1));
        QCOMPARE(nav.detail() ? nav.detail()->item.id : u"none"_qs, detail);
        QCOMPARE(historyOf(nav), history);
        QCOMPARE(nav.libraryItemsBackTarget() ? nav.libraryItemsBackTarget()->parentId : QString(), backTarget);
        QCOMPARE(nav.transition(), transition);
        QCOMPARE(nav.topBarVisibility(), 1.0);
    }

    // Opening 40 items pushes 39 into the history, as the 40th is on show. With 32 kept, the
    // oldest seven fall out and item 8 becomes the first.
    void historyKeepsTheLast32()
    {
        Nav nav;
        // The serial must rise by exactly one for each accepted open.
        quint64 serial = nav.detailSerial();
        for (int i = 1; i <= 40; ++i) {
            QVERIFY(nav.openDetail(item(QString::number(i)), std::nullopt, {}));
            QCOMPARE(nav.detailSerial(), ++serial);
        }
        QCOMPARE(nav.detailHistory().size(), Nav::maxDetailHistory);
        QCOMPARE(nav.detailHistory().first().item.id, u"8"_qs); // 1..7 dropped, 8..39 kept
        // These 32 backs walk from 39 down to 8 inside one detail section, so the stack keeps its
        // two entries throughout.
        for (int i = 39; i >= 8; --i) {
            QCOMPARE(nav.back().step, Nav::BackStep::previousDetail);
            QCOMPARE(nav.detail()->item.id, QString::number(i));
            QCOMPARE(nav.sectionStack().size(), 2);
        }
        // The history is now empty, so the 33rd back leaves the section and drops item 8.
        QCOMPARE(nav.back().step, Nav::BackStep::previousSection);
        QCOMPARE(nav.section(), DesktopSection::library);
        QVERIFY(!nav.detail());
    }

    // An id of only spaces is refused: the call returns false, and neither the stack nor the
    // serial changes.
    void blankIdsAreIgnored()
    {
        Nav nav;
        QVERIFY(!nav.openDetail(item(u"  "_qs), std::nullopt, {}));
        QCOMPARE(stackOf(nav), u"library"_qs);
        QCOMPARE(nav.detailSerial(), quint64(0));
    }

    // A clear meant for a target that has since been replaced must not remove the newer one.
    void backTargetClearedOnlyWhenStillTheSame()
    {
        Nav nav;
        nav.setLibraryItemsBackTarget({u"a"_qs, u"A"_qs});
        nav.setLibraryItemsBackTarget({u"b"_qs, u"B"_qs});
        nav.clearLibraryItemsBackTargetIf({u"a"_qs, u"A"_qs});
        QCOMPARE(nav.libraryItemsBackTarget()->parentId, u"b"_qs);
        nav.clearLibraryItemsBackTargetIf({u"b"_qs, u"B"_qs});
        QVERIFY(!nav.libraryItemsBackTarget());
    }

    void searchKeepsTheTypedTextUntilSubmitted()
    {
        Nav nav;
        // Typing keeps the blanks and does not switch the section; submitting trims the text and
        // does.
        nav.changeSearch(u"  dune "_qs);
        QCOMPARE(nav.searchQuery(), u"  dune "_qs);
        QCOMPARE(nav.section(), DesktopSection::library);
        QCOMPARE(nav.submitSearch(u"  dune "_qs), u"dune"_qs);
        QCOMPARE(nav.section(), DesktopSection::search);
        QCOMPARE(nav.submitSearch(u"   "_qs), QString()); // an empty query still searches
    }

    // The bar collapses over 220 px of summed scrolling: 110 px leaves 1 - 110/220 = 0.5, and the
    // result stops at 0.
    void topBarCollapse_data()
    {
        QTest::addColumn<QList<double>>("deltas");
        QTest::addColumn<double>("visibility");
        QTest::newRow("110 px down: half") << QList<double>{110} << 0.5;
        QTest::newRow("in small steps") << QList<double>{55, 55} << 0.5;
        QTest::newRow("220 px down: hidden") << QList<double>{220} << 0.0;
        QTest::newRow("past the end clamps") << QList<double>{500} << 0.0;
        QTest::newRow("down and up again") << QList<double>{220, -110} << 0.5;
        // Tiny deltas are ignored. If counted, 0.05 px would give about 0.9998, which the
        // comparison would tell from 1.0.
        QTest::newRow("0.05 changes nothing") << QList<double>{0.05} << 1.0;
        QTest::newRow("-0.09 changes nothing") << QList<double>{110, -0.09} << 0.5;
    }
    void topBarCollapse()
    {
        QFETCH(QList<double>, deltas);
        QFETCH(double, visibility);
        Nav nav;
        for (double d : deltas)
            nav.scrollBy(d);
        QCOMPARE(nav.topBarVisibility(), visibility);
    }

    // Blanks around the code and letter case do not matter, but the rest must match a known form.
    // "en-GB" and "english" fall back to zhCn, so a test for the prefix "en" would be wrong.
    void languageFromCode_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<DesktopUiLanguage>("language");
        QTest::newRow("EN-US with blanks") << u" EN-US "_qs << DesktopUiLanguage::enUs;
        QTest::newRow("en") << u"en"_qs << DesktopUiLanguage::enUs;
        QTest::newRow("enUs") << u"enUs"_qs << DesktopUiLanguage::enUs;
        QTest::newRow("en_us") << u"en_us"_qs << DesktopUiLanguage::enUs;
        QTest::newRow("en-GB") << u"en-GB"_qs << DesktopUiLanguage::zhCn;
        QTest::newRow("english") << u"english"_qs << DesktopUiLanguage::zhCn;
        QTest::newRow("zh") << u"zh"_qs << DesktopUiLanguage::zhCn;
        QTest::newRow("empty") << QString() << DesktopUiLanguage::zhCn;
    }
    void languageFromCode()
    {
        QFETCH(QString, code);
        QFETCH(DesktopUiLanguage, language);
        QCOMPARE(desktopUiLanguageFromCode(code), language);
        // The English text comes first and the Chinese second; swapping them would show the wrong
        // language.
        const QString picked = DesktopUiLanguageX::pick(language, u"Home"_qs, u"主页"_qs);
        QCOMPARE(picked, language == DesktopUiLanguage::enUs ? u"Home"_qs : u"主页"_qs);
    }
};

// Runs on a QCoreApplication, which is enough for plain state. A test that creates a widget would
// abort here and needs QTEST_MAIN.
QTEST_GUILESS_MAIN(TestWorkspaceNavigation)
#include "tst_workspace_navigation.moc"
