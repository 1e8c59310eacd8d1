/*
 * Drives the icon library picker, its manager sheet, the theme sheet and a plain bottom sheet as
 * real widgets over a settings file and a loopback HTTP server. Tests that need a window build
 * their own Fixture, change settings through the state or by acting on the widgets, then read back
 * what the sheets show. Changes and loads finish through the event loop, so checks either await a
 * task or poll with the QTRY macros. The merge test needs no window: it passes hand-built sources
 * straight to the picker's derive function.
 */
#include "core/secret_store.h"
#include "core/settings_store.h"
#include "state/app_state.h"
#include "ui/components/bottom_sheet.h"
#include "ui/components/material_icons.h"
#include "ui/components/snack_bar.h"
#include "app/server_icon_picker/server_icon_library_manager_sheet.h"
#include "app/server_icon_picker/server_icon_library_sheet.h"
#include "ui/theme_scope.h"
#include "app/theme_sheet.h"

#include "await.h"
#include "fake_http_server.h"
#include "temp_app_dirs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>

using namespace tavimo;
using tavimo::test::FakeHttpServer;
using tavimo::test::FakeResponse;

namespace {

// One string fills both leading fields, which is why the nameless library in the merge test is
// expected to be labelled "b".
ServerIconLibrarySource loaded(QString id, QString name, QList<ServerIconEntry> icons)
{
    return ServerIconLibrarySource{id, id, ServerIconLibrary{name, {}, icons}, nullptr};
}

// A source without a library. The error is kept as an exception_ptr, so it can be carried as a
// value without being thrown here.
ServerIconLibrarySource failed(QString id)
{
    return ServerIconLibrarySource{id, id, std::nullopt, std::make_exception_ptr(std::runtime_error("HTTP 404"))};
}

// A window with a theme, the application state over a real settings file, and a loopback
// server with icon libraries.
struct Fixture
{
    // The order of these members matters. C++ builds them from top to bottom, and store needs dirs
    // while state needs store and secrets. They are destroyed in reverse, so the window and its
    // child widgets go before the server and the state that sheets on it work with.
    test::TempAppDirs dirs;
    SettingsStore store{dirs.configHome() + u"/settings.json"};
    InMemorySecretStore secrets;
    AppState state{store, secrets};
    FakeHttpServer server;
    QWidget window;
    // Kept as a pointer so that a test can switch the theme later, as the dark theme test does.
    ThemeScope *scope = new ThemeScope(&window, AppTheme::light(false, std::nullopt, UiTemplate::CandyGlass));

    Fixture()
    {
        window.resize(800, 900);
        window.show();
        server.on("GET", "/one.json",
                  FakeResponse::json(200, "{\"name\": \"One\", \"icons\": [{\"name\": \"Emby\", \"url\": \"https://i/emby.png\"},"
                                          " {\"name\": \"Jellyfin\", \"url\": \"https://i/jf.png\"}]}"));
        server.on("GET", "/two.json",
                  FakeResponse::json(200, "{\"name\": \"Two\", \"icons\": [{\"name\": \"Emby again\", \"url\": \"https://i/emby.png\"},"
                                          " {\"name\": \"Plex\", \"url\": \"https://i/plex.png\"}]}"));
        server.on("GET", "/missing.json", FakeResponse::text(404, "no"));
    }
    QString url(const char *path) const { return server.url(QString::fromLatin1(path)).toString(); }
    // Waits for the change to finish, so a sheet created afterwards starts from these addresses.
    void setUrls(QStringList urls) { test::await(state.appearanceSettings().setServerIconLibraryUrls(urls)); }
    ServerIconLibraryOperations operations()
    {
        return ServerIconLibraryOperations::of(state);
    }
    // A row that has no child of this name adds a null string instead of being skipped. The result
    // therefore has one entry per row, and its positions line up with those of the titles.
    QStringList rowTexts(IconList *list, const char *name)
    {
        QStringList out;
        for (QWidget *row : list->rows()) {
            auto *label = row->findChild<QLabel *>(QString::fromLatin1(name));
            // A mark drawn from the icon font reads as its icon's name.
            out.append(!label ? QString() : label->text().isEmpty() ? MaterialIcons::nameOf(label) : label->text());
        }
        return out;
    }
};

} // namespace

// Qt Test finds the private slots through the meta-object and runs each as a test. A failed
// QCOMPARE or QVERIFY returns from the slot at once, so the later checks of that test do not run.
class TestKitSheets : public QObject
{
    Q_OBJECT
private slots:
    void mergeOfLibraries()
    {
        // "X" has a blank address and is dropped. " u1 " trims to "u1", which the first library
        // already supplied, so "Emby 2" is dropped as well and "Plex" is the only entry left from
        // the second library.
        const ServerIconLibraries both{{loaded(u"a"_qs, u" A "_qs, {{"Emby", "u1"}, {"X", " "}}),
                                        loaded(u"b"_qs, u""_qs, {{"Emby 2", " u1 "}, {"Plex", "u2"}})}};
        ServerIconLibrarySheet::View all = ServerIconLibrarySheet::derive(both, u"__all__"_qs);
        QCOMPARE(all.icons, (QList<ServerIconEntry>{{"Emby", "u1"}, {"Plex", "u2"}}));
        QVERIFY(all.labels);
        QCOMPARE(all.labels->value(u"u1"_qs), u"A"_qs);
        QCOMPARE(all.labels->value(u"u2"_qs), u"b"_qs); // a nameless library is labelled by its address

        // Duplicates are removed only in the merged view. A single library shows its full content,
        // so "Emby 2" is back here.
        const ServerIconLibrarySheet::View second = ServerIconLibrarySheet::derive(both, u"b"_qs);
        QCOMPARE(second.icons.size(), 2); // listed there too, without labels
        QVERIFY(!second.labels);

        // Just one library loaded here, so its name would tell the user nothing and the labels are
        // left out. The failed one is only counted. The unknown selection "gone" falls back to the
        // merged view.
        const ServerIconLibraries oneFailed{{loaded(u"a"_qs, u"A"_qs, {{"Emby", "u1"}}), failed(u"c"_qs)}};
        all = ServerIconLibrarySheet::derive(oneFailed, u"gone"_qs);
        QCOMPARE(all.failureCount, 1);
        QVERIFY(!all.labels);
        QCOMPARE(all.effectiveSelection, u"__all__"_qs);
        // No result at all gives an empty view, not an error.
        QVERIFY(ServerIconLibrarySheet::derive(std::nullopt, u"__all__"_qs).icons.isEmpty());
    }

    void pickerShowsLoadsFailuresAndPicks()
    {
        Fixture f;
        f.setUrls({f.url("/one.json"), f.url("/missing.json")});
        // The current address is passed with spaces around it and must still mark the Jellyfin row
        // further down.
        auto *sheet = new ServerIconLibrarySheet(f.state, f.operations(), u" https://i/jf.png "_qs, &f.window);
        // The sheet has to be shown before its parts are tested: isVisible() on a child is false
        // while the window that holds it is hidden.
        sheet->open();
        QTRY_VERIFY(!sheet->loading());
        QVERIFY(sheet->warningLine()->isVisible());
        QCOMPARE(sheet->warningLine()->text(), u"有 1 个图标库加载失败"_qs);
        // One entry for all libraries and one for "One". The failed library gets no entry and
        // appears only in the warning line.
        QCOMPARE(sheet->libraryChoice()->count(), 2);
        QCOMPARE(sheet->libraryChoice()->itemText(0), u"全部图标库"_qs);
        QCOMPARE(sheet->libraryChoice()->itemText(1), u"One"_qs);
        QCOMPARE(sheet->listArea()->currentWidget(), sheet->iconList());
        QCOMPARE(f.rowTexts(sheet->iconList(), "title"), (QStringList{u"Emby"_qs, u"Jellyfin"_qs}));
        QCOMPARE(f.rowTexts(sheet->iconList(), "subtitle"), (QStringList{QString(), QString()}));
        QCOMPARE(f.rowTexts(sheet->iconList(), "check"), (QStringList{QString(), u"check"_qs}));

        // Names match in any case; addresses are not searched.
        sheet->searchField()->setText(u" jELLY "_qs);
        QCOMPARE(f.rowTexts(sheet->iconList(), "title"), QStringList{u"Jellyfin"_qs});
        // Both addresses end in "png" and neither name contains it, so a match here would have to
        // come from an address.
        sheet->searchField()->setText(u"png"_qs);
        QVERIFY(sheet->iconList()->rows().isEmpty());
        sheet->searchField()->clear();

        // Clearing the search has brought both rows back, so the first row is Emby again. One
        // click both stores the address and accepts the dialog.
        QTest::mouseClick(sheet->iconList()->rows().first(), Qt::LeftButton);
        QCOMPARE(sheet->pickedUrl(), std::optional<QString>(u"https://i/emby.png"_qs));
        QCOMPARE(sheet->result(), int(QDialog::Accepted));
        delete sheet;
    }

    void labelsWithTwoLibrariesAndSelectionFallback()
    {
        Fixture f;
        f.setUrls({f.url("/one.json"), f.url("/two.json")});
        // Declared after the fixture, so it is destroyed first and has already left its parent
        // when the window deletes its remaining children.
        ServerIconLibrarySheet sheet(f.state, f.operations(), QString(), &f.window);
        QTRY_VERIFY(!sheet.loading());
        QCOMPARE(f.rowTexts(sheet.iconList(), "title"), (QStringList{u"Emby"_qs, u"Jellyfin"_qs, u"Plex"_qs}));
        QCOMPARE(f.rowTexts(sheet.iconList(), "subtitle"), (QStringList{u"One"_qs, u"One"_qs, u"Two"_qs}));
        // The address serves as the library's id. Shown alone, the library lists "Emby again",
        // which the merged view had dropped as a duplicate of Emby.
        sheet.selectLibrary(f.url("/two.json"));
        QCOMPARE(f.rowTexts(sheet.iconList(), "title"), (QStringList{u"Emby again"_qs, u"Plex"_qs}));

        // The chosen library leaves the list: the picker loads again and falls back to all.
        test::await(f.state.appearanceSettings().removeServerIconLibraryUrlAt(1));
        QTRY_VERIFY(!sheet.loading());
        // loading() can still be false from the first load if the new one has not begun, so the
        // selection is waited for separately.
        QTRY_COMPARE(sheet.selectedLibrary(), u"__all__"_qs);
        QCOMPARE(f.rowTexts(sheet.iconList(), "title"), (QStringList{u"Emby"_qs, u"Jellyfin"_qs}));
        QCOMPARE(f.server.requestsTo(u"/one.json"_qs).size(), 1); // answered from memory
    }

    void emptyListOffersToAddAndLoadsTheNewAddress()
    {
        Fixture f;
        f.setUrls({});
        ServerIconLibrarySheet sheet(f.state, f.operations(), QString(), &f.window);
        sheet.open();
        QTRY_VERIFY(!sheet.loading());
        QVERIFY(!sheet.libraryChoice()->isVisible());
        QCOMPARE(sheet.listMessage()->text(), u"尚未添加图标库"_qs);
        QVERIFY(sheet.addLibraryButton()->isVisible());

        // The picker stays open below the manager, because the test goes on to check that it
        // reacts to changes made there.
        ServerIconLibraryManagerSheet manager(f.state, f.operations(), &sheet);
        manager.open();
        QVERIFY(manager.emptyLine()->isVisible());
        manager.addressField()->setText(u"  "_qs + f.url("/two.json") + u" "_qs);
        test::await(manager.addUrl());
        // An emptied field is the sign of success. A refused address stays in the field, as
        // checked further down.
        QVERIFY(manager.addressField()->text().isEmpty());
        QCOMPARE(manager.list()->count(), 1);
        QVERIFY(!manager.emptyLine()->isVisible());
        // The picker noticed the new address and loaded it without a refresh.
        QTRY_COMPARE(f.rowTexts(sheet.iconList(), "title"), (QStringList{u"Emby again"_qs, u"Plex"_qs}));
        QCOMPARE(f.server.requestsTo(u"/two.json"_qs).size(), 1);

        // The same address in other letters is refused; the text stays for correction.
        const QString upper = f.url("/two.json").toUpper().replace(u"HTTP://"_qs, u"http://"_qs);
        manager.addressField()->setText(upper);
        test::await(manager.addUrl());
        QCOMPARE(manager.addressField()->text(), upper);
        // The message is looked up by object name among the manager's descendants. It may be
        // absent, hence the null check before its text is read.
        auto *message = manager.findChild<QLabel *>(QLatin1StringView(SnackBar::objectName));
        QVERIFY(message);
        QCOMPARE(message->text(), u"添加失败：链接无效或已存在"_qs);

        // Nothing is awaited here, so the two checks that follow poll, first for the saved setting
        // and then for the line in the sheet.
        manager.removeAt(0);
        QTRY_VERIFY(f.state.settings().serverIconLibraryUrls.isEmpty());
        QTRY_VERIFY(manager.emptyLine()->isVisible());
    }

    void refreshFetchesAgain()
    {
        Fixture f;
        f.setUrls({f.url("/missing.json")});
        ServerIconLibrarySheet sheet(f.state, f.operations(), QString(), &f.window);
        QTRY_VERIFY(!sheet.loading());
        // An address is configured but yields no icons, which gives a different text from the one
        // for an empty address list.
        QCOMPARE(sheet.listMessage()->text(), u"图标库为空"_qs);
        // Registering the path again replaces the 404 answer. The body is a bare array holding a
        // plain string, so the icon takes its name from the address: "late.png".
        f.server.on("GET", "/missing.json", FakeResponse::json(200, "[\"https://i/late.png\"]"));
        sheet.refresh();
        QTRY_VERIFY(!sheet.loading());
        QCOMPARE(f.rowTexts(sheet.iconList(), "title"), QStringList{u"late.png"_qs});
        QVERIFY(!sheet.warningLine()->isVisible());
    }

    void themeSheetFollowsTheState()
    {
        Fixture f;
        test::await(f.state.appearanceSettings().setThemeMode(ThemeMode::System));
        // The setters return tasks and the getters read the settings at the moment of the call.
        // All of them capture the fixture by reference, so it must outlive the sheet.
        ThemeSheetBindings bindings{
            [&](ThemeMode m) { return f.state.appearanceSettings().setThemeMode(m); },
            [&](UiTemplate t) { return f.state.appearanceSettings().setUiTemplate(t); },
            [&](bool on) { return f.state.appearanceSettings().setUseDynamicColor(on); },
            [&] { return f.state.settings().themeMode; },
            [&] { return f.state.settings().uiTemplate; },
            [&] { return f.state.settings().useDynamicColor; },
        };
        // Fixes the starting value, so that the single click on the switch near the end can only
        // turn it on.
        test::await(f.state.appearanceSettings().setUseDynamicColor(false));
        ThemeSheet sheet(f.state, bindings, &f.window);
        sheet.open();
        // "system" under a light theme shows the light segment.
        QVERIFY(sheet.lightSegment()->isChecked());
        QTest::mouseClick(sheet.darkSegment(), Qt::LeftButton);
        QTRY_COMPARE(f.state.settings().themeMode, ThemeMode::Dark);
        QVERIFY(sheet.darkSegment()->isChecked());

        int notifications = 0;
        connect(&f.state, &AppState::changed, this, [&] { ++notifications; });
        QCOMPARE(sheet.templateChoice()->currentText(), label(UiTemplate::CandyGlass));
        QCOMPARE(sheet.templateChoice()->count(), 8);
        QCOMPARE(sheet.templateChoice()->itemText(7), u"专业工具｜桌面优先"_qs);
        // QComboBox emits activated when the user picks an entry, even the current one, but not
        // when code sets the index. Emitting it by hand therefore stands for a user's choice.
        emit sheet.templateChoice()->activated(0); // the template already shown
        // That something does not happen cannot be polled for, so the event loop runs for a fixed
        // time in which a wrongly started change could notify.
        QTest::qWait(50);
        QCOMPARE(notifications, 0);
        emit sheet.templateChoice()->activated(7);
        QTRY_COMPARE(f.state.settings().uiTemplate, UiTemplate::ProTool);
        // Choosing this template also turns on compact mode, a separate setting.
        QVERIFY(f.state.settings().compactMode);
        QCOMPARE(sheet.templateChoice()->currentIndex(), 7);

        sheet.dynamicColorSwitch()->click();
        QTRY_VERIFY(f.state.settings().useDynamicColor);
        QVERIFY(sheet.dynamicColorSwitch()->isChecked());
        // The sheet applies choices as they are made and stays open.
        QVERIFY(sheet.isVisible());
    }

    // Under a dark theme the dark segment is the one drawn as chosen (filled with the primary
    // colour), and the dynamic-colour row is a switch.
    void themeSheetShowsDarkChosenUnderADarkTheme()
    {
        Fixture f;
        const AppTheme dark = AppTheme::dark(false, std::nullopt, UiTemplate::CandyGlass);
        // The fixture starts with a light theme. The scope and the window palette are changed
        // separately, and before the sheet is created.
        f.scope->setTheme(dark);
        f.window.setPalette(dark.palette());
        test::await(f.state.appearanceSettings().setThemeMode(ThemeMode::Dark));
        ThemeSheetBindings bindings{
            [&](ThemeMode m) { return f.state.appearanceSettings().setThemeMode(m); },
            [&](UiTemplate t) { return f.state.appearanceSettings().setUiTemplate(t); },
            [&](bool on) { return f.state.appearanceSettings().setUseDynamicColor(on); },
            [&] { return f.state.settings().themeMode; },
            [&] { return f.state.settings().uiTemplate; },
            [&] { return f.state.settings().useDynamicColor; },
        };
        ThemeSheet sheet(f.state, bindings, &f.window);
        sheet.open();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        // Samples one pixel close to the left edge at mid height, to read the segment's
        // background.
        const auto fill = [](QWidget *w) { return w->grab().toImage().pixelColor(6, w->height() / 2); };
        const QColor primary = dark.scheme.primary;
        // Adds up the differences of the three channels. Being off by 5 in each gives 15 and
        // passes; being off by 10 in each gives 30 and fails.
        const auto near = [](QColor a, QColor b) {
            return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 24;
        };
        QVERIFY2(near(fill(sheet.darkSegment()), primary), qPrintable(fill(sheet.darkSegment()).name()));
        QVERIFY2(!near(fill(sheet.lightSegment()), primary), qPrintable(fill(sheet.lightSegment()).name()));
        // Checks the class by name through the meta-object, so the header of the switch is not
        // needed here.
        QVERIFY(sheet.dynamicColorSwitch()->inherits("tavimo::Switch"));
    }

    // A sheet dims the window behind it while it stands, and takes the dimming with it.
    void sheetDimsTheWindowBehindIt()
    {
        Fixture f;
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        const QColor before = f.window.grab().toImage().pixelColor(20, 20);
        auto *sheet = new BottomSheet(&f.window);
        sheet->body()->addWidget(new QLabel(u"Sheet"_qs, sheet));
        sheet->open();
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        const QColor dimmed = f.window.grab().toImage().pixelColor(20, 20);
        // The grey value must fall below 60 percent of the earlier one: from 250, for example, to
        // less than 150.
        QVERIFY2(qGray(dimmed.rgb()) < qGray(before.rgb()) * 0.6, qPrintable(dimmed.name() + u" / " + before.name()));
        // The point (880, 930) lies outside the original 800 by 900 window, so it matches only if
        // the dimming grew with the window.
        f.window.resize(900, 950);
        QCOMPARE(f.window.grab().toImage().pixelColor(880, 930).rgb(), dimmed.rgb());
        sheet->reject();
        QTRY_VERIFY(!sheet->isVisible());
        // The colour must return exactly, which shows that no part of the dimming is left over.
        QCOMPARE(f.window.grab().toImage().pixelColor(20, 20).rgb(), before.rgb());
        delete sheet;
    }
};

// The Q_OBJECT class is defined in a .cpp, so the moc output has to be included below, or its
// meta-object code would be missing at link time.
QTEST_MAIN(TestKitSheets)
#include "tst_kit_sheets.moc"
