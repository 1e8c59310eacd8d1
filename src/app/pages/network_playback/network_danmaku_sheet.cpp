/*
 * Builds a bottom sheet's danmaku controls and joins them to the page's controller. User actions
 * go through a function that hands out the controller at the moment of use, and
 * refreshSourceControls() carries the controller's state back into the widgets. The constructor
 * creates the controls without arranging them; sourceRow() lays out the source line.
 */
#include "app/pages/network_playback/network_danmaku_sheet.h"

#include "app/pages/network_playback/network_danmaku_controller.h"
#include "app/pages/server/progress_ring.h"
#include "core/guarded_task.h"
#include "ui/components/app_slider.h"
#include "ui/components/switch.h"
#include "ui/components/material_icons.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tavimo {

namespace {

QPushButton *loadButton(const QString &text, const QString &name, QStringView icon, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    MaterialIcons::set(button, icon, MaterialIcons::medium);
    button->setFlat(true);
    button->setObjectName(name);
    return button;
}

} // namespace

// The sheet is parent to the controls, so Qt deletes them with it. The prefix sets one sheet's
// object names apart: "touch" would give "touchLocal", "touchOnline" and so on.
NetworkDanmakuSheet::NetworkDanmakuSheet(const QString &namePrefix, const LoadButtons &buttons,
                                         std::function<NetworkDanmakuController *()> danmaku, QWidget *parent)
    : BottomSheet(parent)
{
    m_local = loadButton(buttons.local, namePrefix + u"Local", u"file_upload", this);
    m_online = loadButton(buttons.online, namePrefix + u"Online", u"cloud_download", this);
    m_onlineRing = new ProgressRing(buttons.ringSize, this);
    m_manual = loadButton(buttons.manual, namePrefix + u"Manual", u"search", this);
    m_manualRing = new ProgressRing(buttons.ringSize, this);

    m_enabled = new Switch(u"启用弹幕"_qs, this);
    m_enabled->setObjectName(namePrefix + u"Enabled");
    m_current = new QLabel(this);
    m_current->setObjectName(namePrefix + u"Current");
    // Source names come from files and servers; plain text shows any markup in them literally.
    m_current->setTextFormat(Qt::PlainText);
    m_sourceName = new QLabel(this);
    m_sourceName->setObjectName(namePrefix + u"SourceName");
    m_sourceName->setTextFormat(Qt::PlainText);
    // One line, cut by the row's width.
    m_sourceName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_choose = new QPushButton(u"选择"_qs, this);
    m_choose->setObjectName(namePrefix + u"Choose");
    // The page's copy only; the stored setting stays.
    m_opacity = new AppSlider(
        1.0, opacityMin, 1.0,
        [danmaku](double v) {
            if (NetworkDanmakuController *d = danmaku())
                d->setOpacity(v, false);
        },
        this);
    m_opacity->setObjectName(namePrefix + u"Opacity");
    m_clear = new QPushButton(u"清空弹幕"_qs, this);
    MaterialIcons::set(m_clear, u"clear_all", MaterialIcons::medium);
    m_clear->setObjectName(namePrefix + u"Clear");

    // The handlers keep the function, not a controller pointer, and do nothing when it returns
    // null.
    connect(m_local, &QPushButton::clicked, this, [danmaku] {
        if (NetworkDanmakuController *d = danmaku())
            startGuarded(d->pickFile());
    });
    // clicked fires for the user's action but not for setChecked(), so refreshSourceControls() can
    // set the switch without calling back into the controller.
    connect(m_enabled, &QCheckBox::clicked, this, [danmaku](bool on) {
        if (NetworkDanmakuController *d = danmaku())
            d->setEnabledForPage(on);
    });
    connect(m_choose, &QPushButton::clicked, this, [this] { startGuarded(pickSource()); });
    connect(m_clear, &QPushButton::clicked, this, [danmaku] {
        if (NetworkDanmakuController *d = danmaku())
            d->clearSources();
    });
}

// The returned layout has no parent yet, so the caller has to add it to one. The stretch of 1
// gives the texts the spare width and keeps the button at the end.
QLayout *NetworkDanmakuSheet::sourceRow()
{
    auto *row = new QHBoxLayout;
    auto *icon = new QLabel(this);
    MaterialIcons::set(icon, u"list", MaterialIcons::medium);
    row->addWidget(icon);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(new QLabel(u"弹幕源"_qs, this));
    texts->addWidget(m_sourceName);
    row->addLayout(texts, 1);
    row->addWidget(m_choose);
    return row;
}

void NetworkDanmakuSheet::refreshSourceControls(const NetworkDanmakuController &d)
{
    const bool hasSources = !d.sources().isEmpty();
    m_enabled->setChecked(d.enabled());
    // With sources loaded but none validly selected, selectedName() supplies "未选择" after the
    // prefix.
    m_current->setText(hasSources ? u"当前："_qs + d.selectedName() : u"尚未加载弹幕文件"_qs);
    m_sourceName->setText(d.selectedName());
    m_choose->setEnabled(hasSources);
    // Setting the value during a drag would pull the handle from under the user's finger. The
    // clamp fits an opacity below the slider's minimum into its range.
    if (!m_opacity->dragging())
        m_opacity->setValue(std::clamp(d.opacity(), opacityMin, 1.0));
    m_clear->setVisible(hasSources);
}

} // namespace tavimo
