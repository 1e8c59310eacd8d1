/*
 * Opens the settings page through a fixture, acts on rows looked up by their visible titles,
 * answers the dialogs that follow, and compares stored settings, row texts, snack messages and
 * recorded requests. An action starts an asynchronous store, so a QTRY_ check waits for an
 * expected change, while settle() followed by a plain comparison shows that nothing changed.
 * Sliders are driven partly by mouse and partly through the controller's drag, release and reset.
 * The controller's static functions are checked from data tables without a page. Tests that need a
 * page build their own fixture, so stored settings do not carry over from one test to the next.
 */
#include "settings_page_fixture.h"
#include "contrast.h"
#include "running_replies.h"

#include "app/pages/settings/settings_scaffold.h"
#include "app/pages/settings/settings_slider_block.h"
#include "app/pages/settings/unlimited_cache_confirm_dialog.h"
#include "ui/components/app_slider.h"
#include "ui/components/material_icons.h"

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QPushButton>
#include <QStyleOptionComboBox>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

using namespace tavimo;
using namespace tavimo::test;

namespace {
QLabel *childLabel(QWidget *w, const QString &name) { return w->findChild<QLabel *>(name); }
SettingsSliderBlock *sliderOf(SettingsPage *page, const QString &title)
{
    // Slider blocks are found by an object name made of "slider:" and the row title, so a changed
    // title makes this return null.
    return page->findChild<SettingsSliderBlock *>(u"slider:"_qs + title);
}
QByteArray releaseBody()
{
    // The name carries 1.2.3+45, the version updateChecks() expects to be reported as already the
    // newest. leftWhileAnUpdateCheckRuns() sends the same body with status 500 too, so there the
    // status alone makes the check fail.
    return QJsonDocument(QJsonObject{{"name", "Tavimo (1.2.3+45)"}, {"body", ""}, {"html_url", "https://x/r"},
                                     {"assets", QJsonArray()}})
        .toJson(QJsonDocument::Compact);
}
} // namespace

class TestSettingsPage : public QObject
{
    Q_OBJECT

private slots:
    // The figures agree with 45% of the window held between 140 and 260: 300 gives 135 and is
    // raised to 140, 400 gives 180 and stays, 600 gives 270 and is cut to 260.
    void dropdownWidth_data()
    {
        QTest::addColumn<double>("window");
        QTest::addColumn<double>("width");
        QTest::newRow("narrow") << 300.0 << 140.0;
        QTest::newRow("between") << 400.0 << 180.0;
        QTest::newRow("wide") << 600.0 << 260.0;
    }
    void dropdownWidth()
    {
        QFETCH(double, window);
        QFETCH(double, width);
        QCOMPARE(SettingsPageController::dropdownWidth(window), width);
    }

    // The language dropdown takes the page's dropdown width, and at every window width each of its
    // entries shows whole: the label's ink is as wide as where the box has room to spare.
    void languageDropdownShowsWholeLabels_data()
    {
        QTest::addColumn<int>("window");
        for (const int w : {300, 360, 420, 520, 640, 1000, 1400, 1920})
            QTest::newRow(qPrintable(QString::number(w))) << w;
    }
    // Draws each entry twice, once at the width the page gives the box and once at 600 pixels, and
    // compares how wide the drawn text is. An elided or clipped label has less ink in the first
    // picture than in the second.
    void languageDropdownShowsWholeLabels()
    {
        QFETCH(int, window);
        SettingsPageFixture f;
        SettingsPage *page = f.open(window);
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        page->scaffold()->scrollArea()->ensureWidgetVisible(page->row(u"界面语言"_qs), 0, 0);
        auto *box = page->row(u"界面语言"_qs)->findChild<QComboBox *>();
        QVERIFY(box);
        QTRY_VERIFY(box->isVisible() && box->height() > 0);
        // The controller works in doubles and widgets in whole pixels, so the expected width is
        // truncated the same way for each window.
        QTRY_COMPARE(box->width(), int(SettingsPageController::dropdownWidth(window)));
        // Columns of the label's field that differ from the field's fill.
        const auto inkWidth = [box] {
            // QComboBox keeps its own initStyleOption() protected, so the option is filled from
            // the plain widget here. It serves just to ask the style where the text field lies,
            // which leaves the arrow and the frame out of the measurement.
            QStyleOptionComboBox option;
            option.initFrom(box);
            option.editable = false;
            const QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
            const QImage image = box->grab().toImage();
            const double dpr = image.devicePixelRatio();
            // The style answers in logical pixels while the grabbed image is in device pixels. At
            // a ratio of 2 a field starting at 10 starts at image column 20; without the scaling
            // the scan would cover the wrong part of the picture.
            const QRect area(QPoint(int(field.left() * dpr), int(field.top() * dpr)),
                             QPoint(int(field.right() * dpr), int(field.bottom() * dpr)));
            // The fill is sampled at the left edge, halfway down. This relies on the label not
            // drawing on that very pixel, since the other pixels are compared with it.
            const QRgb fill = image.pixel(area.left(), area.center().y());
            int left = -1, right = -1;
            // One pixel with a contrast above 1.5 marks its column as ink, and the break leaves
            // just the inner loop, so the scan goes on with the next column. Ink first seen in
            // column 12 and last in column 40 gives 40 - 12 + 1 = 29. Gaps between letters do not
            // matter, because the span from first to last column counts.
            for (int x = area.left(); x <= area.right(); ++x)
                for (int y = area.top(); y <= area.bottom(); ++y)
                    if (contrastRatio(image.pixel(x, y), fill) > 1.5) {
                        left = left < 0 ? x : left;
                        right = x;
                        break;
                    }
            return left < 0 ? 0 : right - left + 1;
        };
        for (int i = 0; i < box->count(); ++i) {
            box->setCurrentIndex(i);
            const int shown = inkWidth();
            // setFixedWidth() overwrites both the minimum and the maximum, so both are kept here
            // and put back after the wide picture. Otherwise the next entry would be measured at
            // 600 as well and the comparison would prove nothing.
            const int width = box->width(), least = box->minimumWidth(), most = box->maximumWidth();
            box->setFixedWidth(600); // room to spare
            const int whole = inkWidth();
            box->setMinimumWidth(least);
            box->setMaximumWidth(most);
            // Waits until the box is back at its page width, because the next round starts by
            // measuring at that width.
            QTRY_COMPARE(box->width(), width);
            // The second condition matters for an entry that draws nothing: 0 >= 0 would pass on
            // its own.
            QVERIFY2(shown >= whole && whole > 0,
                     qPrintable(u"%1 shows %2 of %3 px"_qs.arg(box->itemText(i)).arg(shown).arg(whole)));
        }
    }

    void frameShowsTheDesktopLayout()
    {
        SettingsPageFixture f;
        SettingsPage *page = f.open(1400);
        QStringList titles;
        // Only direct children are asked for, so nested widgets cannot add titles. The children
        // come in the order of the body's child list, which makes the comparison below check the
        // order of the sections as well as their names.
        for (QWidget *w : page->scaffold()->body()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (w->objectName().startsWith(u"section:"))
                titles.append(w->objectName().mid(8));
        // The titles are what is left after the eight characters of "section:".
        QCOMPARE(titles, (QStringList{"外观", "播放", "备份与迁移", "应用"}));
        // The window is 1400 wide, so the body has to stop growing at its own limit of 980 instead
        // of filling the window.
        QVERIFY(page->scaffold()->body()->width() <= 980);
        // Desktop-only rows are there; TV-only rows and the donation row are not.
        for (const QString &title : {"自定义背景图", "界面语言", "常驻筛选面板", "播放代理", "外部 MPV（PC）", "不限制视频流缓存"})
            QVERIFY2(page->row(title), qPrintable(title));
        // Two of these rows depend on settings: the opacity row needs a background image and the
        // clear row needs a stored mpv path, and a fresh fixture has neither. Other tests here set
        // those values and see the rows appear.
        for (const QString &title : {"弹幕设置", "捐赠", "背景透明度", "清除外部 MPV 路径"})
            QVERIFY2(!page->row(title), qPrintable(title));
        // 260 is the upper end of dropdownWidth(), which a 1400 pixel window reaches.
        QCOMPARE(page->row("界面语言")->findChild<QComboBox *>()->maximumWidth(), 260);
        // Sections without a subtitle show none.
        QVERIFY(!page->findChild<QWidget *>("section:播放")->findChild<QLabel *>("sectionSubtitle"));
        QVERIFY(page->findChild<QWidget *>("section:外观")->findChild<QLabel *>("sectionSubtitle"));
    }

    // Rows lead with their icon where the sections give one (the home and library switches have
    // none), and the background image's "设置" is the row's filled main action.
    void rowsLeadWithTheirIcons()
    {
        SettingsPageFixture f;
        SettingsPage *page = f.open(1400);
        const QList<std::pair<QString, QString>> icons{
            {u"UI 缩放"_qs, u"zoom_in"_qs},          {u"自定义背景图"_qs, u"image"_qs},
            {u"界面语言"_qs, u"translate"_qs},       {u"选集列表显示标题"_qs, u"format_list_numbered"_qs},
            {u"缓冲策略"_qs, u"tune"_qs},            {u"优先视频版本"_qs, u"video_file"_qs},
            {u"导入备份"_qs, u"download"_qs},        {u"不限制视频流缓存"_qs, u"all_inclusive"_qs},
            {u"关于"_qs, u"info_outline"_qs}};
        for (const auto &[title, icon] : icons) {
            // The icon label is looked up by object name inside the row, so a row without an icon
            // gives null. The message names the row, as the loop would otherwise not tell which
            // one failed.
            auto *label = page->row(title)->findChild<QLabel *>(u"rowIcon"_qs);
            QVERIFY2(label, qPrintable(title));
            QCOMPARE(MaterialIcons::nameOf(label), icon);
        }
        for (const QString &title : {u"首页媒体库快捷栏"_qs, u"常驻筛选面板"_qs, u"自定义 Tag/Genre 前缀筛选"_qs})
            QVERIFY2(!page->row(title)->findChild<QLabel *>(u"rowIcon"_qs), qPrintable(title));
        auto *set = qobject_cast<QPushButton *>(page->row(u"自定义背景图"_qs)->trailing());
        // The cast gives null if the trailing widget is not a push button, so that is tested
        // before the text. The filled look is read through isDefault().
        QVERIFY(set && set->text() == u"设置"_qs && set->isDefault());
    }

    // shownTheme() takes whether the system is dark and resolves the System mode with it; a fixed
    // mode ignores it, as the last check shows. Choosing the brightness already on screen must
    // store nothing, or a user following the system would be moved to a fixed theme without seeing
    // any change.
    void themeSelectorShowsTheCurrentBrightnessForSystem()
    {
        SettingsPageFixture f;
        f.open();
        QCOMPARE(f.state().settings().themeMode, ThemeMode::System);
        QCOMPARE(f.c().shownTheme(true), ThemeMode::Dark);
        QCOMPARE(f.c().shownTheme(false), ThemeMode::Light);
        f.c().chooseTheme(ThemeMode::Dark, true); // already shown: nothing stored
        // Gives a wrongly started store time to land, so that the unchanged mode below means
        // something.
        f.settle();
        QCOMPARE(f.state().settings().themeMode, ThemeMode::System);
        f.c().chooseTheme(ThemeMode::Light, true);
        QTRY_COMPARE(f.state().settings().themeMode, ThemeMode::Light);
        QCOMPARE(f.c().shownTheme(true), ThemeMode::Light);
    }

    void uiScaleDragShowsAndReleaseStores()
    {
        SettingsPageFixture f;
        SettingsPage *page = f.open();
        SettingsSliderBlock *block = sliderOf(page, "UI 缩放");
        AppSlider *slider = block->slider();
        QVERIFY(!block->resetButton()->isEnabled());
        // The pointer goes down next to the right end and moves to the last pixel column, which
        // stands for the top of the range, 2.0. The button stays pressed until the stored value
        // has been checked, so that the drag and the release can be told apart.
        QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(slider->width() - 2, slider->height() / 2));
        QTest::mouseMove(slider, QPoint(slider->width() - 1, slider->height() / 2));
        QCOMPARE(block->valueLine()->text(), u"当前：2.00x（0.25-2.0）"_qs);
        // The value line already shows 2.00 while the setting is still 1.0: a drag changes what is
        // shown, not what is stored.
        QCOMPARE(f.state().settings().uiScaleFactor, 1.0);
        QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(slider->width() - 1, slider->height() / 2));
        QTRY_COMPARE(f.state().settings().uiScaleFactor, 2.0);
        // Once the release is stored no pending value may remain, or the slider would go on
        // showing it in place of the setting.
        QVERIFY(!f.c().pending(SettingsSlider::UiScale));
        QVERIFY(block->resetButton()->isEnabled());
        // Reset goes back to 1.0, the value at which the button was disabled at the start.
        block->resetButton()->click();
        QTRY_COMPARE(f.state().settings().uiScaleFactor, 1.0);
    }

    // NaN compares false with any bound, so an ordinary clamp can let it through. It therefore has
    // to be dropped in both steps: a drag must leave nothing pending and a release must store
    // nothing.
    void nanFromASliderNeverReachesASetter()
    {
        SettingsPageFixture f;
        f.open();
        const double nan = std::numeric_limits<double>::quiet_NaN();
        for (SettingsSlider s : {SettingsSlider::UiScale, SettingsSlider::BackgroundOpacity,
                                 SettingsSlider::BackgroundBlur, SettingsSlider::MarkPlayedThreshold,
                                 SettingsSlider::CacheSize, SettingsSlider::BackRatio}) {
            f.c().drag(s, nan);
            QVERIFY(!f.c().pending(s));
            f.c().release(s, nan);
        }
        // The releases are not awaited, so events are run before the settings are read. The values
        // below are the defaults.
        f.settle();
        const AppSettings &s = f.state().settings();
        QCOMPARE(s.uiScaleFactor, 1.0);
        QCOMPARE(s.desktopBackgroundOpacity, 0.65);
        QCOMPARE(s.mpvCacheSizeMb, 500);
        // A valid release of the back ratio turns the preset into Custom, so a preset still at
        // SeekFast shows that the NaN release was dropped before that rule applied.
        QCOMPARE(s.playbackBufferPreset, PlaybackBufferPreset::SeekFast);
        QVERIFY(std::isfinite(s.playbackBufferBackRatio));
    }

    void backgroundImageRowsAndResets()
    {
        SettingsPageFixture f;
        SettingsPage *page = f.open();
        // A path of blanks counts as no image: the row says it is unset and the opacity row stays
        // away.
        await(f.state().appearanceSettings().setDesktopBackgroundImage("   "));
        QCOMPARE(page->row("自定义背景图")->subtitleLabel()->text(), u"未设置"_qs);
        QVERIFY(!page->row("背景透明度"));

        f.tap("自定义背景图");
        f.answerWith("自定义背景图", "backgroundImage", "/pics/wall.png", "保存");
        QTRY_COMPARE(f.state().settings().desktopBackgroundImage, u"/pics/wall.png"_qs);
        // Both slider rows appear once an image is stored, without the page being opened again.
        QVERIFY(page->row("背景透明度") && page->row("背景模糊度"));
        // Reset targets full opacity and no blur, not the defaults.
        QVERIFY(f.c().resetEnabled(SettingsSlider::BackgroundOpacity));
        // Opacity goes from its default 0.65 to 1.0, and blur to 0.0. Both resets are started back
        // to back, and both must be stored.
        f.c().reset(SettingsSlider::BackgroundOpacity);
        f.c().reset(SettingsSlider::BackgroundBlur);
        QTRY_COMPARE(f.state().settings().desktopBackgroundOpacity, 1.0);
        QTRY_COMPARE(f.state().settings().desktopBackgroundBlurSigma, 0.0);
        // At the reset target there is nothing left to reset, so the button is disabled again.
        QVERIFY(!sliderOf(page, "背景透明度")->resetButton()->isEnabled());

        // The same dialog is opened twice more: cancelling leaves the stored path alone, while its
        // clear button empties it.
        f.tap("自定义背景图");
        f.answer("自定义背景图", "取消");
        f.settle();
        QCOMPARE(f.state().settings().desktopBackgroundImage, u"/pics/wall.png"_qs);
        f.tap("自定义背景图");
        f.answer("自定义背景图", "清空");
        QTRY_COMPARE(f.state().settings().desktopBackgroundImage, QString());
    }

    void appearanceRowsStore()
    {
        SettingsPageFixture f;
        f.open();
        f.pick("界面语言", "enUs");
        QTRY_COMPARE(f.state().settings().desktopUiLanguage, u"enUs"_qs);
        // These three changes are started without waiting in between, and the checks come
        // afterwards. Stores that overlap must not overwrite one another.
        f.switchOf("常驻筛选面板")->click();
        f.switchOf("首页媒体库快捷栏")->click();
        // This one is tapped on its row, not on the switch, and has to turn the setting on just
        // the same.
        f.tap("自定义 Tag/Genre 前缀筛选");
        QTRY_VERIFY(f.state().settings().libraryFilterPanelPinned);
        QTRY_VERIFY(!f.state().settings().showHomeLibraryQuickAccess);
        QTRY_VERIFY(f.state().settings().libraryCustomPrefixFiltersEnabled);
    }

    void playbackSlidersAndBufferSplit()
    {
        SettingsPageFixture f;
        SettingsPage *page = f.open();
        auto *split = page->findChild<QLabel *>("bufferSplit");
        // The split follows from the defaults: 5% of 500 MB is 25 for going back, and the
        // remaining 475 are for reading ahead.
        QCOMPARE(split->text(), u"回退：25MB（5%）  前向：475MB（95%）"_qs);
        // Dragging the cache size moves the split live, nothing is stored until the release.
        f.c().drag(SettingsSlider::CacheSize, 1000.4);
        // 1000.4 is taken as 1000 MB, so 5% is 50 and the rest 950. The stored size is still 500
        // here, which means the label has to be computed from the pending value.
        QCOMPARE(split->text(), u"回退：50MB（5%）  前向：950MB（95%）"_qs);
        f.c().release(SettingsSlider::CacheSize, 1000.4);
        QTRY_COMPARE(f.state().settings().mpvCacheSizeMb, 1000);

        // Threshold: reset enabled only away from 90.
        QVERIFY(!f.c().resetEnabled(SettingsSlider::MarkPlayedThreshold));
        // 70 lies below the range of 75 to 100, so 75 is what gets stored and shown.
        f.c().release(SettingsSlider::MarkPlayedThreshold, 70);
        QTRY_COMPARE(f.state().settings().markPlayedThresholdPercent, 75);
        QCOMPARE(sliderOf(page, "标记阈值")->valueLine()->text(), u"当前：75%（75-100%）"_qs);
        QVERIFY(f.c().resetEnabled(SettingsSlider::MarkPlayedThreshold));
        f.c().reset(SettingsSlider::MarkPlayedThreshold);
        QTRY_COMPARE(f.state().settings().markPlayedThresholdPercent, 90);
    }

    // A preset brings its own ratio, here 0.25 for Stable, while choosing Custom keeps the ratio
    // in force. Moving the ratio slider always ends in Custom, and resetting it ends in SeekFast,
    // the preset a fresh state starts with.
    void bufferPresetRules()
    {
        SettingsPageFixture f;
        SettingsPage *page = f.open();
        QVERIFY(!f.c().resetEnabled(SettingsSlider::BackRatio));
        page->findChild<QPushButton *>("preset:stable")->click();
        QTRY_COMPARE(f.state().settings().playbackBufferPreset, PlaybackBufferPreset::Stable);
        QCOMPARE(f.state().settings().playbackBufferBackRatio, 0.25);
        QVERIFY(f.c().resetEnabled(SettingsSlider::BackRatio));
        page->findChild<QPushButton *>("preset:custom")->click();
        QTRY_COMPARE(f.state().settings().playbackBufferPreset, PlaybackBufferPreset::Custom);
        // Still the 0.25 taken over from Stable: switching to Custom must not make playback jump
        // to another ratio.
        QCOMPARE(f.state().settings().playbackBufferBackRatio, 0.25);
        // A release at a preset's own ratio still makes the preset custom.
        f.c().reset(SettingsSlider::BackRatio);
        QTRY_COMPARE(f.state().settings().playbackBufferPreset, PlaybackBufferPreset::SeekFast);
        f.c().drag(SettingsSlider::BackRatio, 0.05);
        QVERIFY(f.c().resetEnabled(SettingsSlider::BackRatio)); // a pending value enables it
        f.c().release(SettingsSlider::BackRatio, 0.05);
        QTRY_COMPARE(f.state().settings().playbackBufferPreset, PlaybackBufferPreset::Custom);
        QCOMPARE(f.state().settings().playbackBufferBackRatio, 0.05);
        // The preset buttons have to follow a change that came from the slider and not from a
        // click on them.
        QVERIFY(page->findChild<QPushButton *>("preset:custom")->isChecked());
        f.c().reset(SettingsSlider::BackRatio);
        QTRY_COMPARE(f.state().settings().playbackBufferPreset, PlaybackBufferPreset::SeekFast);
    }

    // The scheme in the stored URL comes from the chosen type, the host and port from the typed
    // address. Refused are an address with no port to derive, ports outside 1 to 65535, and blank
    // input.
    void proxyAddress_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("stored"); // empty: refused
        QTest::newRow("socks5") << "socks5" << "127.0.0.1:7890" << "socks5://127.0.0.1:7890";
        QTest::newRow("typed scheme only gives host and port") << "http" << "socks5://10.0.0.2:1080"
                                                               << "http://10.0.0.2:1080";
        QTest::newRow("http default port") << "http" << "http://10.0.0.3" << "http://10.0.0.3";
        QTest::newRow("no port") << "socks5" << "127.0.0.1" << "";
        QTest::newRow("port 0") << "http" << "127.0.0.1:0" << "";
        QTest::newRow("port 70000") << "http" << "127.0.0.1:70000" << "";
        QTest::newRow("blank") << "http" << "  " << "";
    }
    void proxyAddress()
    {
        QFETCH(QString, type);
        QFETCH(QString, address);
        QFETCH(QString, stored);
        SettingsPageFixture f;
        SettingsPage *page = f.open();
        f.tap("播放代理");
        f.pressProxy(PlaybackProxyMode::Custom, type, address);
        f.settle();
        // A refused address leaves exactly one error in the dialog, and neither the mode nor the
        // URL may have changed. Storing the mode alone would select a custom proxy without an
        // address.
        if (stored.isEmpty()) {
            QCOMPARE(f.dialogErrors, QStringList{u"请输入正确的 IP:端口"_qs});
            QCOMPARE(f.state().settings().playbackProxyMode, PlaybackProxyMode::System);
            QCOMPARE(f.state().settings().playbackProxyUrl, QString());
            return;
        }
        // Only the mode is waited for; the URL and the subtitle are compared right after it. The
        // URL must therefore be stored no later than the mode.
        QTRY_COMPARE(f.state().settings().playbackProxyMode, PlaybackProxyMode::Custom);
        QCOMPARE(f.state().settings().playbackProxyUrl, stored);
        QCOMPARE(page->row("播放代理")->subtitleLabel()->text(), u"自定义："_qs + stored);
    }

    void proxyDialogReopensWithThePortAndSystemKeepsTheUrl()
    {
        SettingsPageFixture f;
        f.open();
        await(f.state().playbackSettings().setPlaybackProxyUrl("http://10.0.0.3:80"));
        await(f.state().playbackSettings().setPlaybackProxyMode(PlaybackProxyMode::Custom));
        f.tap("播放代理");
        // pressProxy() hands back the draft the dialog had opened with, so one call both reads the
        // prefilled fields and switches to the system proxy.
        const PlaybackProxyDraft opened = f.pressProxy(PlaybackProxyMode::System);
        QTRY_COMPARE(f.state().settings().playbackProxyMode, PlaybackProxyMode::System);
        // Port 80 is missing from the stored URL but has to be in the field, because an address
        // without a port would be refused when it is confirmed again.
        QCOMPARE(opened.address, u"10.0.0.3:80"_qs);
        QCOMPARE(opened.type, u"http"_qs);
        // Going back to the system proxy changes the mode and leaves the URL, so the custom
        // address is still there for a later switch back.
        QCOMPARE(f.state().settings().playbackProxyUrl, u"http://10.0.0.3"_qs);
        QCOMPARE(f.row("播放代理")->subtitleLabel()->text(), u"系统代理"_qs);
    }

    void languageEntries_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("first");
        // A code outside the fixed list gets an entry of its own at the front, so the dropdown can
        // show the current value. A listed code and a blank one need none, and the list starts
        // with the default entry.
        QTest::newRow("custom value first") << "zho" << "自定义：zho";
        QTest::newRow("fixed value") << "chi" << "默认";
        QTest::newRow("blank") << "  " << "默认";
    }
    void languageEntries()
    {
        QFETCH(QString, current);
        QFETCH(QString, first);
        const auto items = SettingsPageController::subtitleLangItems(current);
        QCOMPARE(items.first().label, first);
        // This last value is not a language code: picking it opens the dialog for a custom code,
        // as languageRowsAskForACustomCode() does.
        QCOMPARE(items.last().value, u"__custom__"_qs);
        QCOMPARE(SettingsPageController::audioLangItems("chi").size(), 5);
    }

    void languageRowsAskForACustomCode()
    {
        SettingsPageFixture f;
        SettingsPage *page = f.open();
        f.pick("优先字幕", "__custom__");
        f.answerWith("自定义字幕语言", "", "zho", "保存");
        QTRY_COMPARE(f.state().settings().preferredSubtitleLang, u"zho"_qs);
        // The new code has to show as an entry of the dropdown too, which means the entries are
        // rebuilt from the stored value.
        QTRY_COMPARE(f.dropdownOf("优先字幕")->currentText(), u"自定义：zho"_qs);
        f.pick("优先音轨", "__custom__");
        f.answer("自定义音轨语言", "取消");
        f.settle();
        QCOMPARE(f.state().settings().preferredAudioLang, QString());
        // After a cancel the dropdown must go back to the stored choice; left alone it would still
        // stand on the entry that opened the dialog.
        QCOMPARE(f.dropdownOf("优先音轨")->currentText(), u"默认"_qs);
        f.pick("优先字幕", "__custom__");
        // Saving an empty code is allowed and removes the preference, unlike cancelling, which
        // keeps it.
        f.answerWith("自定义字幕语言", "", "", "保存");
        QTRY_COMPARE(f.state().settings().preferredSubtitleLang, QString());
        f.pick("优先视频版本", int(VideoVersionPreference::PreferHevc));
        QTRY_COMPARE(f.state().settings().preferredVideoVersion, VideoVersionPreference::PreferHevc);
        Q_UNUSED(page);
    }

    void externalMpvPathAndSubpages()
    {
        SettingsPageFixture f;
        SettingsPage *page = f.open();
        QCOMPARE(page->row("外部 MPV（PC）")->subtitleLabel()->text(), u"未设置：将尝试调用系统 mpv（PATH 或同目录）"_qs);
        f.tap("外部 MPV（PC）");
        f.answerFile("选择 mpv 可执行文件", QString()); // cancelled
        f.settle();
        QCOMPARE(f.state().settings().externalMpvPath, QString());
        // The chosen path names a real, empty file, and the temporary directory removes it when
        // the test ends.
        QTemporaryDir opt;
        const QString mpv = opt.filePath("mpv");
        QFile program(mpv);
        QVERIFY(program.open(QIODevice::WriteOnly));
        program.close();
        f.tap("外部 MPV（PC）");
        f.answerFile("选择 mpv 可执行文件", mpv);
        QTRY_COMPARE(f.state().settings().externalMpvPath, mpv);
        // The clear row exists only while a path is stored, so it has to be waited for before it
        // can be tapped.
        QTRY_VERIFY(page->row("清除外部 MPV 路径"));
        f.tap("清除外部 MPV 路径");
        QTRY_COMPARE(f.state().settings().externalMpvPath, QString());

        // The source list is emptied first, so the subtitle does not depend on which sources a
        // fresh state holds.
        await(f.state().danmakuSettings().setDanmakuApiUrls({}));
        QCOMPARE(page->row("弹幕")->subtitleLabel()->text(), u"在线：未配置弹幕源"_qs);
        f.tap("弹幕");
        f.tap("交互设置");
        f.tap("插件");
        // The list is compared whole: each tap opens one subpage, in the order of the taps, and
        // the mpv rows opened none.
        QCOMPARE(f.openedPages, (QList<SettingsSubpage>{SettingsSubpage::Danmaku, SettingsSubpage::Interaction,
                                                        SettingsSubpage::Plugins}));
    }

    void unlimitedStreamCacheAsksFirst()
    {
        SettingsPageFixture f;
        f.open();
        f.switchOf("不限制视频流缓存")->click();
        f.answer("开启不限制缓存？", "取消");
        f.settle();
        QVERIFY(!f.state().settings().unlimitedStreamCache);
        // The click has already moved the switch, so after a cancel it has to be set back to match
        // the setting, not just left unstored.
        QVERIFY(!f.switchOf("不限制视频流缓存")->isChecked());
        f.switchOf("不限制视频流缓存")->click();
        f.answer("开启不限制缓存？", "确定"); // once its countdown has run
        QTRY_VERIFY(f.state().settings().unlimitedStreamCache);
        f.switchOf("不限制视频流缓存")->click(); // off needs no question
        QTRY_VERIFY(!f.state().settings().unlimitedStreamCache);
        // Three clicks but two questions: turning the setting off did not ask.
        QCOMPARE(f.asked.count(u"开启不限制缓存？"_qs), 2);
    }

    void confirmButtonCountsDown()
    {
        UnlimitedCacheConfirmDialog dialog(nullptr);
        QStringList shown;
        for (int i = 0; i < 4; ++i) {
            shown.append(dialog.confirmButton()->text() + (dialog.confirmButton()->isEnabled() ? "+" : "-"));
            // The countdown is stepped by hand, so the test does not wait for real seconds. No
            // events run inside the loop, and so no timer can add a step of its own.
            dialog.tick();
        }
        // A plus marks an enabled button. It must stay disabled through 3, 2 and 1, and lose its
        // number when it becomes enabled.
        QCOMPARE(shown, (QStringList{"确定（3）-", "确定（2）-", "确定（1）-", "确定+"}));
    }

    void formatMb_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        // -1 stands for a size not known, because the column holds plain integers; formatMb()
        // below turns it into an empty optional. Zero is a known size and gets its own text. Of
        // the others, 5 MiB keeps one decimal, while 123.4 MiB is shown as 123.
        QTest::newRow("none") << qint64(-1) << "--MB";
        QTest::newRow("empty") << qint64(0) << "0MB";
        QTest::newRow("5 MiB") << qint64(5 * 1048576) << "5.0MB";
        QTest::newRow("123.4 MiB") << qint64(123.4 * 1048576) << "123MB";
    }
    void formatMb()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(SettingsPageController::formatMb(bytes < 0 ? std::nullopt : std::optional<qint64>(bytes)), text);
    }

    void cachesAreClearedAfterAQuestion()
    {
        SettingsPageFixture f;
        SettingsPage *page = f.open();
        // The cache size is worked out after the page has opened, so the full subtitle has to be
        // waited for.
        QTRY_COMPARE(page->row("清理封面缓存")->subtitleLabel()->text(), u"删除本地缓存的封面/随机推荐图片\n已缓存0MB"_qs);
        f.tap("清理封面缓存");
        f.answer("清理封面缓存", "取消");
        f.settle();
        // No message after the cancel: the confirmation text may appear only when the cache has
        // really been cleared.
        QVERIFY(f.snacks.isEmpty());
        f.tap("清理封面缓存");
        f.answer("清理封面缓存", "清理");
        QTRY_COMPARE(f.snacks, QStringList{u"已清理封面缓存"_qs});
        f.tap("清理视频流缓存");
        f.answer("清理视频流缓存", "清理");
        QTRY_COMPARE(f.snacks.last(), u"已清理视频流缓存"_qs);
    }

    void aboutOpensTheRepository()
    {
        SettingsPageFixture f;
        f.open();
        f.tap("关于");
        // tap() is followed by no wait, so the link has to be handed to the browser within it.
        QCOMPARE(f.browser.opened.size(), 1);
        f.browser.opens = false;
        f.tap("关于");
        // The fake browser now reports failure. The list holds one message, which also shows that
        // the first, successful opening said nothing.
        QCOMPARE(f.snacks, QStringList{u"无法打开链接，请检查系统浏览器/网络设置"_qs});
    }

    void versionText_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("build");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("with build") << "1.2.3" << "45" << "当前版本：1.2.3+45";
        QTest::newRow("no build") << "1.2.3" << "" << "当前版本：1.2.3";
        // Without a version the subtitle stays empty even though a build number is there; "+45"
        // alone would be meaningless.
        QTest::newRow("no version") << "" << "45" << "";
    }
    void versionText()
    {
        QFETCH(QString, version);
        QFETCH(QString, build);
        QFETCH(QString, subtitle);
        SettingsPageFixture f;
        // Has to be set before open(), since the page takes its version text from it.
        f.package = {version, build};
        SettingsPage *page = f.open();
        QTRY_COMPARE(f.c().checkSubtitle(), subtitle);
        QCOMPARE(page->row("检查更新")->subtitleLabel()->text(), subtitle);
    }

    void updateChecks()
    {
        SettingsPageFixture f;
        f.api.on("GET", "/repos/owner/repo/releases/tags/latest",
                 FakeResponse::json(200, releaseBody()));
        f.open();
        // The check compares the release with the app's own version, which loads after the page
        // opens, so a tap before that would test something else.
        QTRY_VERIFY(!f.c().versionText().isEmpty());
        // Two quick taps start one check.
        f.tap("检查更新");
        QVERIFY(f.c().updateBusy());
        // The busy flag is already up when the first tap returns, so this second tap falls into a
        // running check and must be ignored. The request count of 1 below proves it.
        f.tap("检查更新");
        QTRY_VERIFY(!f.c().updateBusy());
        QCOMPARE(f.api.requestsTo("/repos/owner/repo/releases/tags/latest").size(), 1);
        QCOMPARE(f.snacks, QStringList{u"已经是最新版本（1.2.3+45）"_qs});
        // Switching on runs a forced quiet check at once.
        f.switchOf("自动更新")->click();
        QTRY_COMPARE(f.api.requestsTo("/repos/owner/repo/releases/tags/latest").size(), 2);
        QVERIFY(f.state().settings().autoUpdateEnabled);
        f.settle();
        // The automatic check found the same version and stayed quiet: the single message is still
        // the one from the tap.
        QCOMPARE(f.snacks.size(), 1);
        f.switchOf("自动更新")->click();
        QTRY_VERIFY(!f.state().settings().autoUpdateEnabled);
        f.settle();
        // Switching off stores the setting and sends no request, so the count stays at 2.
        QCOMPARE(f.api.requestsTo("/repos/owner/repo/releases/tags/latest").size(), 2);
    }

    void settingsSurviveARestart()
    {
        SettingsPageFixture f;
        f.open();
        f.switchOf("跳转时清空旧缓冲（推荐）")->click();
        f.switchOf("预加载")->click();
        f.pick("优先视频版本", int(VideoVersionPreference::LowestBitrate));
        f.c().release(SettingsSlider::CacheSize, 800);
        // The stores must be finished before the state is opened again, as the second load sees
        // just what was written.
        f.settle();
        f.st.open();
        f.st.load();
        // Taken after the reload, so these values come from storage. They differ from the
        // defaults, for instance 800 against 500 MB, so a lost write would show.
        const AppSettings &s = f.st.state->settings();
        QVERIFY(!s.flushBufferOnSeek);
        QVERIFY(s.preloadEnabled);
        QCOMPARE(s.preferredVideoVersion, VideoVersionPreference::LowestBitrate);
        QCOMPARE(s.mpvCacheSizeMb, 800);
    }

    // The page goes while an update check is held by the release server; the check then ends,
    // answered or failed, with the page gone.
    void leftWhileAnUpdateCheckRuns_data()
    {
        // Both ways to start a check are crossed with both ways it can end, which gives four rows.
        QTest::addColumn<bool>("automatic");
        QTest::addColumn<int>("status");
        for (const bool automatic : {false, true}) {
            const char *name = automatic ? "switched on" : "tapped";
            QTest::addRow("%s, then answers", name) << automatic << 200;
            QTest::addRow("%s, then fails", name) << automatic << 500;
        }
    }
    void leftWhileAnUpdateCheckRuns()
    {
        QFETCH(bool, automatic);
        QFETCH(int, status);
        SettingsPageFixture f;
        auto hold = std::make_shared<FakeHold>();
        FakeResponse release = FakeResponse::json(status, releaseBody());
        // The fake server keeps the reply back until hold->release(), which lets the test choose
        // the moment at which the page disappears.
        release.hold = hold;
        f.api.on("GET", "/repos/owner/repo/releases/tags/latest", release);
        QPointer<SettingsPage> page = f.open();
        QTRY_VERIFY(!f.c().versionText().isEmpty());
        if (automatic)
            f.switchOf("自动更新")->click();
        else
            f.tap("检查更新");
        // The page may go only once the request has arrived; deleted earlier, it would leave no
        // check running to test.
        QTRY_COMPARE(f.api.requestsTo("/repos/owner/repo/releases/tags/latest").size(), 1);
        delete page;
        // The result 1 shows that the reply was still held when the page was deleted, so the check
        // really ends after it.
        QCOMPARE(hold->release(), 1);
        // Lets the rest of the check run. It must not touch the deleted page, and in none of the
        // rows may it show a message.
        QVERIFY(waitUntilRepliesEnd());
        QVERIFY(f.snacks.isEmpty());
    }
};

QTEST_MAIN(TestSettingsPage)
#include "tst_settings_page.moc"
