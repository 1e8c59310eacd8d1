/*
 * Exercises the danmaku and interaction settings pages directly on a loaded AppState, without the
 * main settings page around them. Slider rules go through the controllers, where a release can be
 * awaited; dropdowns, switches, the address list, the word sheet and key capture go through the
 * widgets. A shortcut takes the longest path: a click on its row makes the page announce a dialog,
 * keys are sent to that dialog, and the result shows in the row and in the stored bindings. The
 * helpers run pending events, and QTRY_ checks wait for stores that finish later.
 */
#include "app/pages/settings/danmaku_settings_page.h"
#include "app/pages/settings/interaction_settings_page.h"
#include "app/pages/settings/key_capture_dialog.h"
#include "app/pages/settings/settings_row.h"
#include "core/guarded_task.h"
#include "ui/components/material_icons.h"
#include "state_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <cmath>
#include <limits>

using namespace tavimo;
using namespace tavimo::test;

namespace {

void settle()
{
    // Handling one event can post another, so a single round may stop halfway through a store. No
    // time is waited for; what depends on a timer or on slow work needs a QTRY_ check.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
}

// The state is loaded before a page can read it. Tests declare their page after the fixture, so
// the page is destroyed before the state and the window it was given; keep that order.
struct Fixture
{
    StateFixture st;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    Fixture()
    {
        st.load();
        window->resize(900, 800);
        window->show();
    }
    AppState &state() { return *st.state; }
};

// Presses the keys in the capture dialog of the action's row and lets the answer be stored.
void capture(InteractionSettingsPage *page, SettingsRow *row, const std::function<void(KeyCaptureDialog *)> &keys)
{
    // The dialog may be deleted as soon as it is answered, and the guarded pointer then becomes
    // null instead of dangling.
    QPointer<KeyCaptureDialog> dialog;
    auto c = QObject::connect(page, &InteractionSettingsPage::keyCaptureOpened,
                              [&](KeyCaptureDialog *d) { dialog = d; });
    // Clicks near the row's corner, away from the controls inside it, so the row itself takes the
    // click.
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(10, 10));
    QTRY_VERIFY(dialog);
    keys(dialog);
    // The handler writes to a local of this call. Left connected, it would run again at the next
    // capture on the same page and write to a variable that no longer exists.
    QObject::disconnect(c);
    settle();
}

} // namespace

class TestSettingsSubpages : public QObject
{
    Q_OBJECT

private slots:
    // The steps run evenly from 2.5 at step 1 down to 0.4 at step 20. Step 15 is 2.5 - 2.1 * 14 /
    // 19, about 0.9526. The other way, 1.5 gives 10.05 and so 10, and 2.0 gives 5.52 and so 6.
    // Values beyond either end stop at 1 or 20.
    void speedMapping_data()
    {
        QTest::addColumn<double>("multiplier");
        QTest::addColumn<int>("step");
        QTest::newRow("default") << 1.0 << 15;
        QTest::newRow("1.5") << 1.5 << 10;
        QTest::newRow("2.0") << 2.0 << 6;
        QTest::newRow("fastest and above") << 3.0 << 1;
        QTest::newRow("slowest and below") << 0.1 << 20;
    }
    void speedMapping()
    {
        QFETCH(double, multiplier);
        QFETCH(int, step);
        QCOMPARE(DanmakuSettingsController::speedUiFromMultiplier(multiplier), step);
        QCOMPARE(DanmakuSettingsController::speedMultiplierFromUi(1), 2.5);
        QCOMPARE(DanmakuSettingsController::speedMultiplierFromUi(20), 0.4);
        // The mapping does not round-trip: a stored 1.0 shows as step 15, but releasing the slider
        // at 15 stores about 0.95.
        QVERIFY(std::abs(DanmakuSettingsController::speedMultiplierFromUi(15) - 0.9526) < 0.001);
    }

    void danmakuSlidersStoreOnlyOnRelease()
    {
        Fixture f;
        DanmakuSettingsPage page(f.state(), f.window.get());
        DanmakuSettingsController *c = page.controller();
        QCOMPARE(c->shownValue(DanmakuSlider::Speed), 15.0);
        c->drag(DanmakuSlider::Speed, 20);
        QCOMPARE(c->valueLabel(DanmakuSlider::Speed), u"20"_qs);
        // The label already says 20 while the stored speed is untouched; the release below then
        // stores step 20 as 0.4.
        QCOMPARE(f.state().settings().danmakuSpeed, 1.0);
        await(c->release(DanmakuSlider::Speed, 20));
        QCOMPARE(f.state().settings().danmakuSpeed, 0.4);
        QVERIFY(!c->live(DanmakuSlider::Speed));

        await(c->release(DanmakuSlider::ScrollLines, 5));
        // 5 lies below the slider's range and is raised to 10 when stored.
        QCOMPARE(f.state().settings().danmakuMaxLines, 10);
        QCOMPARE(c->shownValue(DanmakuSlider::ScrollLines), 10.0);
        await(f.state().danmakuSettings().setDanmakuTopMaxLines(200));
        // A setting may lie outside what the slider can show, here 200 lines against a top of 40,
        // so the shown value is limited as well.
        QCOMPARE(c->shownValue(DanmakuSlider::TopLines), 40.0);

        await(f.state().danmakuSettings().setDanmakuScale(0.1));
        // The size slider counts in eighteenths of the scale: 0.5 shows as 9, and 1.6 gives 28.8,
        // shown as 29. A scale of 0.1 would give 1.8 and stops at the lower end, 9.
        QCOMPARE(c->shownValue(DanmakuSlider::Size), 9.0);
        await(c->release(DanmakuSlider::Size, 9));
        QCOMPARE(f.state().settings().danmakuScale, 0.5);
        await(f.state().danmakuSettings().setDanmakuScale(1.6));
        QCOMPARE(c->shownValue(DanmakuSlider::Size), 29.0);

        await(f.state().danmakuSettings().setDanmakuOpacity(0.1));
        QCOMPARE(c->shownValue(DanmakuSlider::Opacity), 0.2);
        // Handle and label differ on purpose here: the handle stops at its lowest position, 0.2,
        // while the label gives the stored 10%.
        QCOMPARE(c->valueLabel(DanmakuSlider::Opacity), u"10%"_qs);

        const double nan = std::numeric_limits<double>::quiet_NaN();
        c->drag(DanmakuSlider::Opacity, nan);
        // A NaN drag leaves no live value behind, and the release after it must not reach the
        // setting either.
        QVERIFY(!c->live(DanmakuSlider::Opacity));
        await(c->release(DanmakuSlider::Opacity, nan));
        QVERIFY(std::isfinite(f.state().settings().danmakuOpacity));
    }

    void danmakuRowsStore()
    {
        Fixture f;
        DanmakuSettingsPage page(f.state(), f.window.get());
        QCOMPARE(page.row("弹幕")->subtitleLabel()->text(), u"来自 DandanPlay API / 仅包含中文弹幕"_qs);
        // Rows lead with the icons the page gives them; the plain switches have none.
        QCOMPARE(MaterialIcons::nameOf(page.row("显示热力图")->leadingIcon()), u"local_fire_department"_qs);
        QCOMPARE(MaterialIcons::nameOf(page.row("弹幕匹配模式")->leadingIcon()), u"rule"_qs);
        QVERIFY(!page.row("粗体")->leadingIcon());
        auto *source = page.row("弹幕来源")->findChild<QComboBox *>();
        source->setCurrentIndex(0);
        // setCurrentIndex() does not emit activated(), which Qt sends for a choice by the user.
        // The page reacts to that signal, so it is emitted by hand.
        emit source->activated(0);
        QTRY_COMPARE(f.state().settings().danmakuLoadMode, DanmakuLoadMode::Local);
        QCOMPARE(page.row("弹幕")->subtitleLabel()->text(), u"本地 XML 弹幕"_qs);
        page.row("防止弹幕重叠")->findChild<QCheckBox *>()->click();
        QTRY_VERIFY(!f.state().settings().danmakuPreventOverlap);
        auto *match = page.row("弹幕匹配模式")->findChild<QComboBox *>();
        emit match->activated(2);
        QTRY_COMPARE(f.state().settings().danmakuMatchMode, DanmakuMatchMode::HashAndFileName);
    }

    void danmakuApiList()
    {
        Fixture f;
        await(f.state().danmakuSettings().setDanmakuApiUrls({}));
        DanmakuSettingsPage page(f.state(), f.window.get());
        // The page itself is never shown, so isVisible() would be false either way; isVisibleTo()
        // asks whether the text would show along with the page.
        QVERIFY(page.emptyApiText()->isVisibleTo(&page));
        // Blank input adds nothing.
        page.urlField()->setText("  ");
        await(page.addApiUrl());
        QVERIFY(f.state().settings().danmakuApiUrls.isEmpty());
        page.urlField()->setText(" dm.example.org/api/ ");
        QTest::keyClick(page.urlField(), Qt::Key_Return);
        QTRY_COMPARE(f.state().settings().danmakuApiUrls, QStringList{u"https://dm.example.org/api"_qs});
        QCOMPARE(page.urlField()->text(), QString());
        QVERIFY(!page.emptyApiText()->isVisibleTo(&page));
        QCOMPARE(page.apiList()->count(), 1);
        // The same address in capitals counts as a duplicate: the list keeps one entry, yet the
        // field is cleared as after a successful add.
        page.urlField()->setText("HTTPS://DM.EXAMPLE.ORG/API");
        await(page.addApiUrl());
        QCOMPARE(f.state().settings().danmakuApiUrls.size(), 1);
        QCOMPARE(page.urlField()->text(), QString());

        await(f.state().danmakuSettings().setDanmakuApiUrls({"https://a", "https://b", "https://c"}));
        // Moving the first row below the third reports slot 3.
        page.apiList()->model()->moveRow(QModelIndex(), 0, QModelIndex(), 3);
        // Slot 3 counts the rows as they stood before the move. With the first row taken out, a
        // ends up at index 2, the last place.
        QTRY_COMPARE(f.state().settings().danmakuApiUrls, (QStringList{"https://b", "https://c", "https://a"}));
        // Fetched after the move, so row 0 is now b, and b is what the button removes.
        auto *remove = page.apiList()->itemWidget(page.apiList()->item(0))->findChild<QToolButton *>("removeApi");
        remove->click();
        QTRY_COMPARE(f.state().settings().danmakuApiUrls, (QStringList{"https://c", "https://a"}));
    }

    void blockWordsSheet()
    {
        Fixture f;
        await(f.state().danmakuSettings().setDanmakuBlockWords("spoiler"));
        DanmakuSettingsPage page(f.state(), f.window.get());
        // Turns null once a sheet is deleted, so the tests for a closed sheet accept both hidden
        // and gone.
        QPointer<QWidget> sheet;
        connect(&page, &DanmakuSettingsPage::sheetOpened, [&](QWidget *s) { sheet = s; });
        const auto open = [&]() -> QPlainTextEdit * {
            startGuardedOpen(page);
            // Waits up to a second, 100 rounds of 10 ms, and gives null if no sheet came, so a
            // failure does not hang the test.
            for (int i = 0; i < 100 && !sheet; ++i)
                QTest::qWait(10);
            return sheet ? sheet->findChild<QPlainTextEdit *>("blockWordsField") : nullptr;
        };
        QPlainTextEdit *field = open();
        QVERIFY(field);
        QCOMPARE(field->toPlainText(), u"spoiler"_qs);
        field->setPlainText("typed");
        findButton(sheet, "取消")->click();
        QTRY_VERIFY(!sheet || !sheet->isVisible());
        settle();
        field = open();
        // The sheet opens with the stored words again, so the text typed before the cancel was
        // dropped.
        QCOMPARE(field->toPlainText(), u"spoiler"_qs);
        field->setPlainText("a\r\n/b+/  \n");
        findButton(sheet, "保存")->click();
        // The carriage return, the blanks after the second line and the empty last line are gone,
        // and the slashes are kept as typed.
        QTRY_COMPARE(f.state().settings().danmakuBlockWords, u"a\n/b+/"_qs);
        QTRY_VERIFY(!sheet || !sheet->isVisible());
    }

    void keyCapture_data()
    {
        QTest::addColumn<QList<int>>("keys"); // pressed in order, modifiers held by flags
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("stored"); // keyId and flags as stored
        QTest::newRow("Ctrl+K") << QList<int>{Qt::Key_Control, Qt::Key_K} << int(Qt::ControlModifier) << "Ctrl+K"
                                << R"({"keyId":107,"ctrl":true,"alt":false,"shift":false,"meta":false})";
        // Shift goes down before Alt here but is shown after it: the label has a fixed order of
        // modifiers and does not follow the order of the presses.
        QTest::newRow("Alt+Shift+Left") << QList<int>{Qt::Key_Shift, Qt::Key_Alt, Qt::Key_Left}
                                        << int(Qt::AltModifier | Qt::ShiftModifier) << "Alt+Shift+←"
                                        << R"({"keyId":4294968066,"ctrl":false,"alt":true,"shift":true,"meta":false})";
        QTest::newRow("Space") << QList<int>{Qt::Key_Space} << 0 << "Space"
                               << R"({"keyId":32,"ctrl":false,"alt":false,"shift":false,"meta":false})";
        // The label shows a capital A while the stored id is 97, the code of the small letter; the
        // id 107 for Ctrl+K is likewise the small k.
        QTest::newRow("a") << QList<int>{Qt::Key_A} << 0 << "A"
                           << R"({"keyId":97,"ctrl":false,"alt":false,"shift":false,"meta":false})";
    }
    void keyCapture()
    {
        QFETCH(QList<int>, keys);
        QFETCH(int, modifiers);
        QFETCH(QString, shown);
        QFETCH(QString, stored);
        Fixture f;
        InteractionSettingsPage page(f.state(), f.window.get());
        SettingsRow *row = page.row("音量 +（固定）");
        QCOMPARE(row->findChild<QLabel *>("binding")->text(), u"未设置"_qs);
        capture(&page, row, [&](KeyCaptureDialog *d) {
            for (int i = 0; i < keys.size(); ++i) {
                const bool last = i == keys.size() - 1;
                // Only the last key carries the modifier flags. The earlier ones are the modifier
                // keys themselves, sent without flags, and must not end the capture.
                QTest::keyPress(d->textLabel(), Qt::Key(keys[i]), last ? Qt::KeyboardModifiers(modifiers) : Qt::NoModifier);
                if (!last)
                    QVERIFY(d->isVisible()); // a modifier alone keeps waiting
            }
        });
        QTRY_COMPARE(row->findChild<QLabel *>("binding")->text(), shown);
        const auto binding = f.state().settings().desktopShortcutBindings.bindingOf(DesktopShortcutAction::VolumeUp);
        QVERIFY(binding);
        QCOMPARE(binding->toJsonText(), stored);
        // It is stored: a restart reads it back.
        f.st.open();
        f.st.load();
        QCOMPARE(f.st.state->settings().desktopShortcutBindings.bindingOf(DesktopShortcutAction::VolumeUp), binding);
    }

    // Three ways out must keep the old binding: Escape, the cancel button, and closing the dialog
    // by other means. Backspace and the clear button remove it. Escape and Backspace are therefore
    // commands here and not keys to be captured.
    void keyCaptureKeepsAndClears()
    {
        Fixture f;
        InteractionSettingsPage page(f.state(), f.window.get());
        SettingsRow *play = page.row("播放/暂停");
        SettingsRow *volume = page.row("音量 +（固定）");
        const auto text = [](SettingsRow *r) { return r->findChild<QLabel *>("binding")->text(); };
        QCOMPARE(text(play), u"Space"_qs);
        capture(&page, play, [](KeyCaptureDialog *d) { QTest::keyClick(d->textLabel(), Qt::Key_Escape); });
        QCOMPARE(text(play), u"Space"_qs);
        capture(&page, volume, [](KeyCaptureDialog *d) { d->cancelButton()->click(); });
        QCOMPARE(text(volume), u"未设置"_qs);
        capture(&page, play, [](KeyCaptureDialog *d) { d->reject(); }); // closed another way
        QCOMPARE(text(play), u"Space"_qs);
        capture(&page, play, [](KeyCaptureDialog *d) { QTest::keyClick(d->textLabel(), Qt::Key_Backspace); });
        QTRY_COMPARE(text(play), u"未设置"_qs);
        capture(&page, page.row("快进"), [](KeyCaptureDialog *d) { d->clearButton()->click(); });
        QTRY_COMPARE(text(page.row("快进")), u"未设置"_qs);

        QTest::mouseClick(page.row("恢复默认快捷键"), Qt::LeftButton, {}, QPoint(10, 10));
        // Both cleared rows get their default keys back, and the rows update without the page
        // being opened again.
        QTRY_COMPARE(text(play), u"Space"_qs);
        QCOMPARE(text(page.row("快进")), u"→"_qs);
        QCOMPARE(text(page.row("亮度 +（固定）")), u"Shift+↑"_qs);
        // Comparing the whole set as text also covers actions that have not been looked at through
        // their rows.
        QCOMPARE(f.state().settings().desktopShortcutBindings.toJsonText(),
                 DesktopShortcutBindings::defaults().toJsonText());
    }

    void interactionSlidersAndRows()
    {
        Fixture f;
        InteractionSettingsPage page(f.state(), f.window.get());
        InteractionSettingsController *c = page.controller();
        QCOMPARE(c->valueLabel(InteractionSlider::LongPressMultiplier), u"2.00"_qs);
        // The refresh time is rounded to tenths of a second, so the noise of a slider position is
        // not stored.
        await(c->release(InteractionSlider::RefreshSeconds, 0.7000001));
        QCOMPARE(f.state().settings().bufferSpeedRefreshSeconds, 0.7);
        QCOMPARE(c->valueLabel(InteractionSlider::RefreshSeconds), u"0.7s"_qs);
        await(c->release(InteractionSlider::SeekBackward, 0.2));
        // Seek steps are whole seconds from 1 to 120: 0.2 is raised to 1, and 500 below is cut to
        // 120.
        QCOMPARE(f.state().settings().seekBackwardSeconds, 1);
        await(c->release(InteractionSlider::SeekForward, 500));
        QCOMPARE(f.state().settings().seekForwardSeconds, 120);

        SettingsRow *home = page.row("播放中返回桌面行为");
        auto *box = home->findChild<QComboBox *>();
        // The entry is found by its enum value, so the test does not depend on the order of the
        // list. The signal is emitted by hand, as choosing an entry from code would not send it.
        emit box->activated(box->findData(int(ReturnHomeBehavior::KeepPlaying)));
        QTRY_COMPARE(home->subtitleLabel()->text(), u"继续播放"_qs);
        auto *back = page.row("鼠标侧键（后退键）")->findChild<QComboBox *>();
        emit back->activated(back->findData(int(DesktopMouseSideButtonAction::AppBack)));
        QTRY_COMPARE(f.state().settings().desktopShortcutBindings.mouseBackButtonAction(),
                     DesktopMouseSideButtonAction::AppBack);
        auto *left = page.row("屏幕左侧")->findChild<QComboBox *>();
        emit left->activated(left->findData(int(DoubleTapAction::None)));
        QTRY_COMPARE(f.state().settings().doubleTapLeft, DoubleTapAction::None);
    }

private:
    // Gives the first button below the widget whose text matches exactly, or null if there is
    // none.
    static QPushButton *findButton(QWidget *w, const QString &text)
    {
        for (QPushButton *b : w->findChildren<QPushButton *>())
            if (b->text() == text)
                return b;
        return nullptr;
    }
    // The task is started and not awaited, because the test itself has to go on and press the
    // sheet's buttons. Running events afterwards gives the sheet a chance to appear before the
    // caller starts to poll.
    static void startGuardedOpen(DanmakuSettingsPage &page) { QMetaObject::invokeMethod(&page, [&page] { startGuarded(page.showBlockWordsSheet()); }); settle(); }
};

QTEST_MAIN(TestSettingsSubpages)
#include "tst_settings_subpages.moc"
