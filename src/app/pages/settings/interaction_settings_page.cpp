/*
 * Builds the interaction settings page as four sections of rows and runs the dialog that records a
 * new shortcut. The constructor collects rows in four lists, and the rows' callbacks write
 * straight to AppState's interaction settings, while sliders go through the controller. Showing
 * values is separate from changing them: closures in m_refreshers read the state again, and the
 * controller's changed signal runs them through refresh(). A click on a shortcut row starts
 * captureShortcut(), which waits for the dialog and stores its answer.
 */
#include "app/pages/settings/interaction_settings_page.h"
#include "ui/components/switch.h"

#include "app/pages/settings/key_capture_dialog.h"
#include "app/pages/settings/settings_row_kit.h"
#include "app/pages/settings/settings_scaffold.h"
#include "app/pages/settings/settings_slider_block.h"
#include "core/guarded_task.h"
#include "state/app_state.h"
#include "ui/components/app_slider.h"
#include "ui/components/exec_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace tavimo {

// Builds the rows first, then places them in the scaffold's column, and only at the end connects
// and calls refresh(), so the first refresh meets a complete list of refreshers.
InteractionSettingsPage::InteractionSettingsPage(AppState &appState, QWidget *parent)
    : SettingsRowsPage(u"interactionSettingsPage"_qs, u"交互设置"_qs, appState, parent),
      m_controller(new InteractionSettingsController(appState, this))
{
    // Taken as plain pointers so that the callbacks below can copy them. These run long after the
    // constructor has returned, when a captured reference to one of its locals would dangle.
    AppState *state = &appState;
    InteractionSettingsController *c = m_controller;
    const bool blur = appState.settings().enableBlurEffects;

    // The kit and the three wrappers after it are locals that serve only while the page is built.
    // What has to last is what the kit is handed: the page and its m_refreshers.
    SettingsRowKit kit(this, m_refreshers);
    const auto switchRow = [&](SettingsRowList &rows, const QString &title, const QString &subtitle,
                               std::function<bool()> value, std::function<QCoro::Task<>(bool)> change) {
        return kit.switchRow(rows, title, subtitle, std::move(value), std::move(change));
    };
    const auto dropdownRow = [&](SettingsRowList &rows, const QString &title, const QString &subtitle,
                                 const QList<std::pair<QString, int>> &entries, std::function<int()> value,
                                 std::function<QCoro::Task<>(int)> pick) {
        return kit.dropdownRow(rows, title, subtitle, entries, std::move(value), std::move(pick));
    };
    // The wrapper adds the controller and the slider's id, which tie a row to its slot in the
    // controller. At least one division is passed on, so a count of 0 cannot reach the kit.
    const auto sliderRow = [&](SettingsRowList &rows, const QString &title, const QString &description,
                               InteractionSlider slider, double min, double max, int divisions) {
        kit.sliderRow(rows, title, description, min, max, std::max(1, divisions), c, slider);
    };

    SettingsRowList gestures;
    switchRow(
        gestures, u"长按加速"_qs, {}, [state] { return state->settings().gestureLongPressSpeed; },
        [state](bool on) { return state->interactionSettings().setGestureLongPressSpeed(on); });
    // 19 divisions over 0.25 to 5 give steps of 0.25, since 4.75 / 19 = 0.25.
    sliderRow(gestures, u"长按时的速度倍率"_qs, u"会基于当前播放速率调整倍率"_qs, InteractionSlider::LongPressMultiplier,
              0.25, 5, 19);
    switchRow(
        gestures, u"长按时滑动调整倍速"_qs, {}, [state] { return state->settings().longPressSlideSpeed; },
        [state](bool on) { return state->interactionSettings().setLongPressSlideSpeed(on); });

    // The dropdown rows carry plain ints, so the enum values are cast on the way in and back again
    // in the pick callbacks. The same four entries serve the left, centre and right rows.
    const QList<std::pair<QString, int>> tapActions{{u"无"_qs, int(DoubleTapAction::None)},
                                                    {u"播放/暂停"_qs, int(DoubleTapAction::PlayPause)},
                                                    {u"快退"_qs, int(DoubleTapAction::SeekBackward)},
                                                    {u"快进"_qs, int(DoubleTapAction::SeekForward)}};
    SettingsRowList taps;
    dropdownRow(
        taps, u"屏幕左侧"_qs, {}, tapActions, [state] { return int(state->settings().doubleTapLeft); },
        [state](int v) { return state->interactionSettings().setDoubleTapLeft(DoubleTapAction(v)); });
    dropdownRow(
        taps, u"屏幕中间"_qs, {}, tapActions, [state] { return int(state->settings().doubleTapCenter); },
        [state](int v) { return state->interactionSettings().setDoubleTapCenter(DoubleTapAction(v)); });
    dropdownRow(
        taps, u"屏幕右侧"_qs, {}, tapActions, [state] { return int(state->settings().doubleTapRight); },
        [state](int v) { return state->interactionSettings().setDoubleTapRight(DoubleTapAction(v)); });

    SettingsRowList keys;
    auto *tip = new QLabel(u"提示：仅桌面端播放页有效。点击条目后按下新的按键组合。按 Backspace / Delete 清除，按 Esc 取消。"_qs);
    tip->setWordWrap(true);
    QFont small = tip->font();
    small.setPixelSize(12);
    tip->setFont(small);
    tip->setContentsMargins(0, 0, 0, 10);
    // The tip goes into the list directly, not as a row. The loop below therefore places its
    // dividers itself and uses `first` to leave out the one that would fall between the tip and
    // the first shortcut.
    keys.list.append(tip);
    bool first = true;
    for (const ShortcutRowInfo &info : InteractionSettingsController::shortcutRows()) {
        SettingsRow *row = SettingsRowKit::titled(info.name + info.suffix);
        auto *binding = new QLabel;
        binding->setObjectName(u"binding"_qs);
        row->setTrailing(binding);
        // The row's two closures keep their own copy of the action, which is all they need to find
        // the binding later.
        const DesktopShortcutAction action = info.action;
        connect(row, &SettingsRow::clicked, this, [this, action] { startGuarded(captureShortcut(action)); });
        // The label gets no text while it is built. It is read from the settings on each refresh,
        // so it needs no special handling after a capture or a reset.
        m_refreshers.append([c, binding, action] { binding->setText(c->bindingText(action)); });
        if (!first)
            keys.list.append(settingsDivider());
        keys.list.append(row);
        first = false;
    }
    const QList<std::pair<QString, int>> sideActions{
        {u"不处理"_qs, int(DesktopMouseSideButtonAction::None)},
        {u"返回上一步"_qs, int(DesktopMouseSideButtonAction::AppBack)},
        {u"快退"_qs, int(DesktopMouseSideButtonAction::SeekBackward)},
        {u"快进"_qs, int(DesktopMouseSideButtonAction::SeekForward)},
        {u"播放/暂停"_qs, int(DesktopMouseSideButtonAction::PlayPause)}};
    dropdownRow(
        keys, u"鼠标侧键（后退键）"_qs, u"支持：播放页操作 / 返回上一步（全局）"_qs, sideActions,
        [state] { return int(state->settings().desktopShortcutBindings.mouseBackButtonAction()); },
        [state](int v) { return state->interactionSettings().setDesktopMouseBackButtonAction(DesktopMouseSideButtonAction(v)); });
    dropdownRow(
        keys, u"鼠标侧键（前进键）"_qs, u"支持：播放页操作 / 返回上一步（全局）"_qs, sideActions,
        [state] { return int(state->settings().desktopShortcutBindings.mouseForwardButtonAction()); },
        [state](int v) { return state->interactionSettings().setDesktopMouseForwardButtonAction(DesktopMouseSideButtonAction(v)); });
    SettingsRow *reset = SettingsRowKit::titled(u"恢复默认快捷键"_qs);
    connect(reset, &SettingsRow::clicked, this, [state] { startGuarded(state->interactionSettings().resetDesktopShortcutBindings()); });
    keys.add(reset);

    SettingsRowList misc;
    SettingsRow *home = dropdownRow(
        misc, u"播放中返回桌面行为"_qs, {},
        {{u"暂停视频"_qs, int(ReturnHomeBehavior::Pause)}, {u"继续播放"_qs, int(ReturnHomeBehavior::KeepPlaying)}},
        [state] { return int(state->settings().returnHomeBehavior); },
        [state](int v) { return state->interactionSettings().setReturnHomeBehavior(ReturnHomeBehavior(v)); });
    // The subtitle repeats the current choice in words. It needs a refresher of its own, because
    // the subtitle passed to dropdownRow above is empty and fixed.
    m_refreshers.append([state, home] {
        home->setSubtitle(state->settings().returnHomeBehavior == ReturnHomeBehavior::Pause ? u"暂停视频"_qs
                                                                                            : u"继续播放"_qs);
    });
    switchRow(
        misc, u"在控制栏上显示系统时间"_qs, {}, [state] { return state->settings().showSystemTimeInControls; },
        [state](bool on) { return state->interactionSettings().setShowSystemTimeInControls(on); });
    switchRow(
        misc, u"显示网速"_qs, u"在线播放时在播放页左下角常驻显示网络缓冲速度"_qs,
        [state] { return state->settings().showBufferSpeed; },
        [state](bool on) { return state->interactionSettings().setShowBufferSpeed(on); });
    // 28 divisions over 0.2 to 3.0 give steps of 0.1, the same precision to which the controller
    // rounds on release.
    sliderRow(misc, u"网速刷新间隔 (秒)"_qs, u"0.2 - 3.0，默认 0.5"_qs, InteractionSlider::RefreshSeconds, 0.2, 3.0, 28);
    switchRow(
        misc, u"在控制栏上显示剩余电量"_qs, {}, [state] { return state->settings().showBatteryInControls; },
        [state](bool on) { return state->interactionSettings().setShowBatteryInControls(on); });
    // 119 divisions from 1 to 120 make one step per second, for this slider and the next.
    sliderRow(misc, u"快退时间 (秒)"_qs, {}, InteractionSlider::SeekBackward, 1, 120, 119);
    sliderRow(misc, u"快进时间 (秒)"_qs, {}, InteractionSlider::SeekForward, 1, 120, 119);
    switchRow(
        misc, u"强制启用遥控器按键支持"_qs, u"如果不是 TV 设备，不要启用该选项!!!"_qs,
        [state] { return state->settings().forceRemoteControlKeys; },
        [state](bool on) { return state->interactionSettings().setForceRemoteControlKeys(on); });

    QVBoxLayout *column = scaffold()->column();
    column->addWidget(settingsSection(u"播放手势"_qs, {}, gestures.list, blur));
    column->addWidget(settingsSection(u"播放时双击"_qs, {}, taps.list, blur));
    column->addWidget(settingsSection(u"桌面键盘/鼠标"_qs, {}, keys.list, blur));
    column->addWidget(settingsSection(u"杂项"_qs, {}, misc.list, blur));
    auto *footer = new QLabel(u"提示：部分手势会影响拖动/双击的手感，可按需关闭。"_qs);
    footer->setFont(small);
    footer->setWordWrap(true);
    column->addSpacing(2);
    column->addWidget(footer);
    column->addStretch(1);

    // Connected after the rows exist. A drag emits changed(), so the slider's text follows the
    // pointer before anything is stored.
    connect(m_controller, &InteractionSettingsController::changed, this, &InteractionSettingsPage::refresh);
    refresh();
}

// Suspends while the dialog is open, during which the page or the dialog may be destroyed.
// Everything used after the wait is therefore either a guarded pointer or was fetched beforehand.
QCoro::Task<> InteractionSettingsPage::captureShortcut(DesktopShortcutAction action)
{
    QPointer<InteractionSettingsPage> self(this);
    // Fetched before the wait, because m_controller is a child of the page and dies with it.
    AppState *state = &m_controller->appState();
    QString name;
    for (const ShortcutRowInfo &info : InteractionSettingsController::shortcutRows())
        if (info.action == action)
            name = info.name;
    auto *dialog = new KeyCaptureDialog(name, state->settings().desktopShortcutBindings.bindingOf(action), window());
    QPointer<KeyCaptureDialog> guard(dialog);
    // The dialog deletes itself once closed, so it is reached through `guard` afterwards and not
    // through `dialog`.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // A QCoro task starts running when it is called, so the dialog is already being opened when
    // keyCaptureOpened is emitted. Awaiting first would hold the signal back until the dialog had
    // closed.
    QCoro::Task<int> capturing = execDialog(dialog);
    emit keyCaptureOpened(dialog);
    const int result = co_await std::move(capturing);
    // Copied out of the dialog before the next suspension, since the dialog may be gone by the
    // time the store finishes.
    std::optional<DesktopKeyBinding> binding = guard ? guard->binding() : std::nullopt;
    if (!self || !guard || result == KeyCaptureDialog::NoAnswer)
        co_return;
    // Removed is stored as an empty optional. Cancelling a dialog that was opened with a binding
    // arrives here as Bound with that same binding, so the old combination is simply written
    // again.
    if (result != KeyCaptureDialog::Bound)
        binding.reset();
    co_await state->interactionSettings().setDesktopShortcutKeyBinding(action, binding);
}

} // namespace tavimo
