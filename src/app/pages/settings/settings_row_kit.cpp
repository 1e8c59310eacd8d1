/*
 * Builds rows that tie a control to two kinds of function: one reads the current value, the other
 * sends a change. A finished row goes into the caller's row list, and a closure that sets its
 * control goes into the shared refresher list. Building a row does not read the value, so a
 * control shows it only after the refreshers have run. User actions take the opposite path: they
 * start the change as a guarded task, and the control is brought in line by the next refresh.
 */
#include "app/pages/settings/settings_row_kit.h"

#include "app/pages/settings/settings_slider_block.h"
#include "core/guarded_task.h"
#include "ui/components/switch.h"

#include <QHash>
#include <QComboBox>
#include <QLabel>

namespace tavimo {

// The list is kept by reference and must outlive the kit. The closures put into it hold bare
// pointers to the controls, so they must not run after the rows are destroyed.
SettingsRowKit::SettingsRowKit(QObject *page, QList<std::function<void()>> &refreshers)
    : m_page(page), m_refreshers(refreshers)
{
}

namespace {

// The leading icon of the subpages' rows that have one; the others have none.
QStringView subpageRowIcon(const QString &title)
{
    // Keys are compared with the whole title, so a row whose title is reworded loses its icon
    // until its key is changed too. The values are views of string literals and stay valid for the
    // life of the program.
    static const QHash<QString, QStringView> icons{
        {u"弹幕"_qs, u"comment"},
        {u"弹幕来源"_qs, u"source"},
        {u"显示热力图"_qs, u"local_fire_department"},
        {u"记忆手动匹配的弹幕"_qs, u"history"},
        {u"弹幕简繁转换"_qs, u"translate"},
        {u"合并关联弹幕"_qs, u"merge_type"},
        {u"滚动弹幕最大行数"_qs, u"format_line_spacing"},
        {u"顶部固定弹幕最大行数"_qs, u"vertical_align_top"},
        {u"底部弹幕最大行数"_qs, u"vertical_align_bottom"},
        {u"弹幕字体大小"_qs, u"format_size"},
        {u"弹幕滚动速度(数值越小速度越快)"_qs, u"speed"},
        {u"弹幕透明度"_qs, u"opacity"},
        {u"弹幕匹配模式"_qs, u"rule"},
        {u"弹幕屏蔽词"_qs, u"block"},
        {u"长按时的速度倍率"_qs, u"speed"},
        {u"屏幕左侧"_qs, u"touch_app"},
        {u"屏幕中间"_qs, u"touch_app"},
        {u"屏幕右侧"_qs, u"touch_app"},
        {u"鼠标侧键（后退键）"_qs, u"mouse"},
        {u"鼠标侧键（前进键）"_qs, u"mouse"},
        {u"恢复默认快捷键"_qs, u"restart_alt"},
        {u"播放中返回桌面行为"_qs, u"home"},
        {u"网速刷新间隔 (秒)"_qs, u"timer"},
        {u"快退时间 (秒)"_qs, u"replay"},
        {u"快进时间 (秒)"_qs, u"forward"},
    };
    // An unlisted title gives an empty view, which setLeadingIcon() takes as no icon.
    return icons.value(title);
}

} // namespace

SettingsRow *SettingsRowKit::titled(const QString &title, const QString &subtitle)
{
    auto *row = new SettingsRow(title, subtitle);
    row->setObjectName(u"row:"_qs + title);
    row->setLeadingIcon(subpageRowIcon(title));
    return row;
}

SettingsRow *SettingsRowKit::switchRow(SettingsRowList &rows, const QString &title, const QString &subtitle,
                                       std::function<bool()> value, std::function<QCoro::Task<>(bool)> change)
{
    SettingsRow *row = titled(title, subtitle);
    auto *box = new Switch;
    box->setObjectName(u"switch"_qs);
    row->setTrailing(box);
    // clicked comes from the user and not from setChecked(), and by then the box has already
    // flipped, so on is the wanted state.
    QObject::connect(box, &QCheckBox::clicked, m_page, [change](bool on) { startGuarded(change(on)); });
    // A click beside the switch does not flip the box; it asks for the opposite of what the box
    // shows, and the next refresh moves it.
    QObject::connect(row, &SettingsRow::clicked, box, [box, change] { startGuarded(change(!box->isChecked())); });
    m_refreshers.append([box, value] {
        // Keeps listeners of the box from taking a refresh for a change by the user.
        const QSignalBlocker block(box);
        box->setChecked(value());
    });
    rows.add(row);
    return row;
}

SettingsRow *SettingsRowKit::dropdownRow(SettingsRowList &rows, const QString &title, const QString &subtitle,
                                         const QList<std::pair<QString, int>> &entries, std::function<int()> value,
                                         std::function<QCoro::Task<>(int)> pick)
{
    SettingsRow *row = titled(title, subtitle);
    auto *box = new QComboBox;
    box->setObjectName(u"dropdown"_qs);
    for (const auto &[text, v] : entries)
        box->addItem(text, v);
    row->setTrailing(box);
    // activated is sent for a choice by the user, also when the current entry is picked again, and
    // not for setCurrentIndex().
    QObject::connect(box, &QComboBox::activated, m_page, [box, pick](int index) {
        const QVariant v = box->itemData(index);
        if (v.isValid())
            startGuarded(pick(v.toInt()));
    });
    m_refreshers.append([box, value] {
        const QSignalBlocker block(box);
        // A value without an entry gives index -1, which leaves the box with nothing selected.
        box->setCurrentIndex(box->findData(value()));
    });
    rows.add(row);
    return row;
}

SettingsRow *SettingsRowKit::sliderRow(SettingsRowList &rows, const QString &title, const QString &description,
                                       double min, double max, std::optional<int> divisions, SliderHooks hooks)
{
    SettingsRow *row = titled(title);
    auto *block = new SettingsSliderBlock(min, max, divisions, description, false);
    block->setObjectName(u"slider:"_qs + title);
    // The trailing label shows the value instead, so the block's own line is hidden and gets an
    // empty text on refresh.
    block->valueLine()->hide();
    row->addBelow(block);
    auto *value = new QLabel;
    value->setObjectName(u"sliderLabel"_qs);
    value->setMinimumWidth(44);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->setTrailing(value);
    block->onDrag = hooks.drag;
    // Dragging calls its hook directly, while a release starts a task that may take time to store
    // the value.
    block->onRelease = [release = hooks.release](double v) { startGuarded(release(v)); };
    m_refreshers.append([hooks, block, value] {
        block->show(hooks.shown(), {}, hooks.label(), false);
        value->setText(hooks.label());
    });
    rows.add(row);
    return row;
}

} // namespace tavimo
