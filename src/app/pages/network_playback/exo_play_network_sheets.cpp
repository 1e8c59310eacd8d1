#include "app/pages/network_playback/exo_play_network_sheets.h"

#include "app/dialogs/list_picker_dialog.h"
#include "app/pages/network_playback/exo_play_network_controller.h"
#include "app/pages/network_playback/sheet_parts.h"
#include "app/pages/server/progress_ring.h"
#include "core/guarded_task.h"
#include "ui/components/app_slider.h"
#include "ui/components/material_icons.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tavimo {

namespace {

constexpr double sheetOpacityMin = 0.2;

} // namespace

// ---- danmaku

ExoDanmakuSheet::ExoDanmakuSheet(ExoPlayNetworkController &page, QWidget *parent)
    : BottomSheet(parent), m_page(page)
{
    setObjectName(u"exoDanmakuSheet"_qs);
    QVBoxLayout *column = body();

    auto *head = new QHBoxLayout;
    head->setSpacing(8);
    head->addWidget(sheetHeading(u"弹幕"_qs, this), 1);
    m_local = new QPushButton(u"本地"_qs, this);
    MaterialIcons::set(m_local, u"file_upload", MaterialIcons::medium);
    m_local->setFlat(true);
    m_local->setObjectName(u"exoDanmakuLocal"_qs);
    m_online = new QPushButton(u"在线"_qs, this);
    MaterialIcons::set(m_online, u"cloud_download", MaterialIcons::medium);
    m_online->setFlat(true);
    m_online->setObjectName(u"exoDanmakuOnline"_qs);
    m_onlineRing = new ProgressRing(16, this);
    m_manual = new QPushButton(u"手动"_qs, this);
    MaterialIcons::set(m_manual, u"search", MaterialIcons::medium);
    m_manual->setFlat(true);
    m_manual->setObjectName(u"exoDanmakuManual"_qs);
    m_manualRing = new ProgressRing(16, this);
    head->addWidget(m_local);
    head->addWidget(m_onlineRing);
    head->addWidget(m_online);
    head->addWidget(m_manualRing);
    head->addWidget(m_manual);
    column->addLayout(head);

    m_enabled = new QCheckBox(u"启用弹幕"_qs, this);
    m_enabled->setObjectName(u"exoDanmakuEnabled"_qs);
    column->addWidget(m_enabled);
    m_current = new QLabel(this);
    m_current->setObjectName(u"exoDanmakuCurrent"_qs);
    m_current->setTextFormat(Qt::PlainText);
    column->addWidget(m_current);

    column->addWidget(sheetDivider(this));
    auto *sourceRow = new QHBoxLayout;
    auto *sourceTexts = new QVBoxLayout;
    sourceTexts->setSpacing(0);
    sourceTexts->addWidget(new QLabel(u"弹幕源"_qs, this));
    m_sourceName = new QLabel(this);
    m_sourceName->setTextFormat(Qt::PlainText);
    m_sourceName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    sourceTexts->addWidget(m_sourceName);
    auto *sourceIcon = new QLabel(this);
    MaterialIcons::set(sourceIcon, u"list", MaterialIcons::medium);
    sourceRow->addWidget(sourceIcon);
    sourceRow->addLayout(sourceTexts, 1);
    m_choose = new QPushButton(u"选择"_qs, this);
    m_choose->setObjectName(u"exoDanmakuChoose"_qs);
    sourceRow->addWidget(m_choose);
    column->addLayout(sourceRow);

    column->addWidget(sheetDivider(this));
    column->addWidget(new QLabel(u"不透明度"_qs, this));
    ExoPlayNetworkController *c = &page;
    QPointer<ExoPlayNetworkController> ctl(c);
    // The sheet changes the page's copy only; the stored setting stays.
    m_opacity = new AppSlider(
        1.0, sheetOpacityMin, 1.0,
        [ctl](double v) {
            if (ctl)
                ctl->danmaku().setOpacity(v, false);
        },
        this);
    m_opacity->setObjectName(u"exoDanmakuOpacity"_qs);
    column->addWidget(m_opacity);
    m_clear = new QPushButton(u"清空弹幕"_qs, this);
    MaterialIcons::set(m_clear, u"clear_all", MaterialIcons::medium);
    m_clear->setObjectName(u"exoDanmakuClear"_qs);
    column->addWidget(m_clear);

    connect(m_local, &QPushButton::clicked, this, [ctl] {
        if (ctl)
            startGuarded(ctl->danmaku().pickFile());
    });
    connect(m_online, &QPushButton::clicked, this, [ctl] {
        if (ctl)
            startGuarded(ctl->danmaku().loadOnlineFromPanel());
    });
    connect(m_manual, &QPushButton::clicked, this, [ctl] {
        if (ctl)
            startGuarded(ctl->danmaku().manualSearchFromPanel());
    });
    connect(m_enabled, &QCheckBox::clicked, this, [ctl](bool on) {
        if (ctl)
            ctl->danmaku().setEnabledForPage(on);
    });
    connect(m_choose, &QPushButton::clicked, this, [this] { startGuarded(pickSource()); });
    connect(m_clear, &QPushButton::clicked, this, [ctl] {
        if (ctl)
            ctl->danmaku().clearSources();
    });
    // An open makes a new danmaku state; the page's change signal covers both.
    connect(c, &ExoPlayNetworkController::changed, this, &ExoDanmakuSheet::refresh);
    refresh();
}

void ExoDanmakuSheet::refresh()
{
    NetworkDanmakuController &d = m_page.danmaku();
    const bool loading = m_page.loading();
    const bool hasSources = !d.sources().isEmpty();
    m_online->setEnabled(!d.onlineLoading() && !loading);
    m_onlineRing->setVisible(d.onlineLoading());
    m_manual->setEnabled(!d.onlineLoading() && !d.manualSearching() && !loading);
    m_manualRing->setVisible(d.manualSearching());
    m_enabled->setChecked(d.enabled());
    m_current->setText(hasSources ? u"当前："_qs + d.selectedName() : u"尚未加载弹幕文件"_qs);
    m_sourceName->setText(d.selectedName());
    m_choose->setEnabled(hasSources);
    if (!m_opacity->dragging())
        m_opacity->setValue(std::clamp(d.opacity(), sheetOpacityMin, 1.0));
    m_clear->setVisible(hasSources);
}

QCoro::Task<> ExoDanmakuSheet::pickSource()
{
    QPointer<ExoPlayNetworkController> ctl(&m_page);
    NetworkDanmakuController &d = m_page.danmaku();
    if (d.sources().isEmpty())
        co_return;
    QPointer<NetworkDanmakuController> danmaku(&d);
    const std::optional<int> current = d.selectionValid() ? std::optional<int>(d.sourceIndex()) : std::nullopt;
    const std::optional<int> chosen =
        co_await showListPickerDialog(this, current, d.sourceNames(), u"选择弹幕源"_qs, 320);
    if (!ctl || !danmaku || !chosen)
        co_return;
    co_await danmaku->chooseSource(*chosen);
}

} // namespace tavimo
