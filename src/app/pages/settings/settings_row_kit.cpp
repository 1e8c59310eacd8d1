#include "app/pages/settings/settings_row_kit.h"

#include "app/pages/settings/settings_slider_block.h"
#include "core/guarded_task.h"
#include "ui/components/switch.h"

#include <QComboBox>
#include <QLabel>

namespace tavimo {

SettingsRowKit::SettingsRowKit(QObject *page, QList<std::function<void()>> &refreshers)
    : m_page(page), m_refreshers(refreshers)
{
}

SettingsRow *SettingsRowKit::titled(const QString &title, const QString &subtitle)
{
    auto *row = new SettingsRow(title, subtitle);
    row->setObjectName(u"row:"_qs + title);
    return row;
}

SettingsRow *SettingsRowKit::switchRow(SettingsRowList &rows, const QString &title, const QString &subtitle,
                                       std::function<bool()> value, std::function<QCoro::Task<>(bool)> change)
{
    SettingsRow *row = titled(title, subtitle);
    auto *box = new Switch;
    box->setObjectName(u"switch"_qs);
    row->setTrailing(box);
    QObject::connect(box, &QCheckBox::clicked, m_page, [change](bool on) { startGuarded(change(on)); });
    QObject::connect(row, &SettingsRow::clicked, box, [box, change] { startGuarded(change(!box->isChecked())); });
    m_refreshers.append([box, value] {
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
    QObject::connect(box, &QComboBox::activated, m_page, [box, pick](int index) {
        const QVariant v = box->itemData(index);
        if (v.isValid())
            startGuarded(pick(v.toInt()));
    });
    m_refreshers.append([box, value] {
        const QSignalBlocker block(box);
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
    block->valueLine()->hide();
    row->addBelow(block);
    auto *value = new QLabel;
    value->setObjectName(u"sliderLabel"_qs);
    value->setMinimumWidth(44);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->setTrailing(value);
    block->onDrag = hooks.drag;
    block->onRelease = [release = hooks.release](double v) { startGuarded(release(v)); };
    m_refreshers.append([hooks, block, value] {
        block->show(hooks.shown(), {}, hooks.label(), false);
        value->setText(hooks.label());
    });
    rows.add(row);
    return row;
}

} // namespace tavimo
