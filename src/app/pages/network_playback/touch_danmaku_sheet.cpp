#include "app/pages/network_playback/touch_danmaku_sheet.h"

#include "app/dialogs/list_picker_dialog.h"
#include "app/pages/network_playback/network_danmaku_controller.h"
#include "app/pages/network_playback/play_network_controller.h"
#include "app/pages/network_playback/sheet_parts.h"
#include "app/pages/server/progress_ring.h"
#include "core/guarded_task.h"
#include "ui/components/app_slider.h"
#include "ui/components/material_icons.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tavimo {

namespace {

QPushButton *textButton(const QString &text, const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setFlat(true);
    return button;
}

// A right-aligned row of a busy ring and its button.
QHBoxLayout *trailingRow(QWidget *ring, QWidget *button)
{
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(ring);
    row->addWidget(button);
    return row;
}

} // namespace

TouchDanmakuSheet::TouchDanmakuSheet(PlayNetworkController &playback, QWidget *parent)
    : BottomSheet(parent), m_playback(playback)
{
    setObjectName(u"touchDanmakuSheet"_qs);
    QVBoxLayout *column = body();

    auto *head = new QHBoxLayout;
    head->addWidget(sheetHeading(u"弹幕"_qs, this), 1);
    m_local = textButton(u"加载"_qs, u"danmakuSheetLocal"_qs, this);
    MaterialIcons::set(m_local, u"file_upload", MaterialIcons::medium);
    head->addWidget(m_local);
    column->addLayout(head);

    m_online = textButton(u"在线加载"_qs, u"danmakuSheetOnline"_qs, this);
    MaterialIcons::set(m_online, u"cloud_download", MaterialIcons::medium);
    m_onlineRing = new ProgressRing(18, this);
    column->addLayout(trailingRow(m_onlineRing, m_online));
    m_manual = textButton(u"手动匹配"_qs, u"danmakuSheetManual"_qs, this);
    MaterialIcons::set(m_manual, u"search", MaterialIcons::medium);
    m_manualRing = new ProgressRing(18, this);
    column->addLayout(trailingRow(m_manualRing, m_manual));

    m_enabled = new QCheckBox(u"启用弹幕"_qs, this);
    m_enabled->setObjectName(u"danmakuSheetEnabled"_qs);
    column->addWidget(m_enabled);
    m_current = new QLabel(this);
    m_current->setObjectName(u"danmakuSheetCurrent"_qs);
    m_current->setTextFormat(Qt::PlainText);
    m_current->setContentsMargins(24, 0, 0, 0);
    column->addWidget(m_current);

    column->addWidget(sheetDivider(this));
    auto *sourceRow = new QHBoxLayout;
    auto *sourceIcon = new QLabel(this);
    MaterialIcons::set(sourceIcon, u"list", MaterialIcons::medium);
    sourceRow->addWidget(sourceIcon);
    auto *sourceTexts = new QVBoxLayout;
    sourceTexts->setSpacing(0);
    sourceTexts->addWidget(new QLabel(u"弹幕源"_qs, this));
    m_sourceName = new QLabel(this);
    m_sourceName->setObjectName(u"danmakuSheetSourceName"_qs);
    m_sourceName->setTextFormat(Qt::PlainText);
    // One line, cut by the row's width.
    m_sourceName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    sourceTexts->addWidget(m_sourceName);
    sourceRow->addLayout(sourceTexts, 1);
    m_choose = new QPushButton(u"选择"_qs, this);
    m_choose->setObjectName(u"danmakuSheetChoose"_qs);
    sourceRow->addWidget(m_choose);
    column->addLayout(sourceRow);

    column->addWidget(sheetDivider(this));
    auto *opacityRow = new QHBoxLayout;
    auto *opacityIcon = new QLabel(this);
    MaterialIcons::set(opacityIcon, u"opacity", MaterialIcons::medium);
    opacityRow->addWidget(opacityIcon);
    opacityRow->addWidget(new QLabel(u"不透明度"_qs, this));
    QPointer<PlayNetworkController> page(&playback);
    // The page's copy only; the stored setting stays.
    m_opacity = new AppSlider(
        1.0, opacityMin, 1.0,
        [page](double v) {
            if (page)
                page->danmaku().setOpacity(v, false);
        },
        this);
    m_opacity->setObjectName(u"danmakuSheetOpacity"_qs);
    opacityRow->addWidget(m_opacity, 1);
    column->addLayout(opacityRow);
    m_clear = new QPushButton(u"清空弹幕"_qs, this);
    MaterialIcons::set(m_clear, u"clear_all", MaterialIcons::medium);
    m_clear->setObjectName(u"danmakuSheetClear"_qs);
    column->addWidget(m_clear);

    connect(m_local, &QPushButton::clicked, this, [page] {
        if (page)
            startGuarded(page->danmaku().pickFile());
    });
    connect(m_online, &QPushButton::clicked, this, [this] { startGuarded(loadOnline()); });
    connect(m_manual, &QPushButton::clicked, this, [this] { startGuarded(manualMatch()); });
    connect(m_enabled, &QCheckBox::clicked, this, [page](bool on) {
        if (page)
            page->danmaku().setEnabledForPage(on);
    });
    connect(m_choose, &QPushButton::clicked, this, [this] { startGuarded(pickSource()); });
    connect(m_clear, &QPushButton::clicked, this, [page] {
        if (page)
            page->danmaku().clearSources();
    });
    // An open makes a new danmaku state; the page's change signal covers both.
    connect(&playback, &PlayNetworkController::changed, this, &TouchDanmakuSheet::refresh);
    connect(&playback.danmaku(), &NetworkDanmakuController::changed, this, &TouchDanmakuSheet::refresh);
    refresh();
}

void TouchDanmakuSheet::refresh()
{
    NetworkDanmakuController &d = m_playback.danmaku();
    const bool hasSources = !d.sources().isEmpty();
    m_online->setEnabled(!m_onlineBusy);
    m_onlineRing->setVisible(m_onlineBusy);
    m_manual->setEnabled(!m_manualBusy && !m_onlineBusy && !m_playback.loading());
    m_manualRing->setVisible(m_manualBusy);
    m_enabled->setChecked(d.enabled());
    m_current->setText(hasSources ? u"当前："_qs + d.selectedName() : u"尚未加载弹幕文件"_qs);
    m_sourceName->setText(d.selectedName());
    m_choose->setEnabled(hasSources);
    if (!m_opacity->dragging())
        m_opacity->setValue(std::clamp(d.opacity(), opacityMin, 1.0));
    m_clear->setVisible(hasSources);
}

QCoro::Task<> TouchDanmakuSheet::loadOnline()
{
    if (m_onlineBusy)
        co_return;
    QPointer<TouchDanmakuSheet> self(this);
    QPointer<NetworkDanmakuController> danmaku(&m_playback.danmaku());
    m_onlineBusy = true;
    refresh();
    // Closing the sheet leaves the load running; its result still reaches the page.
    try {
        co_await danmaku->loadOnline(true);
    } catch (...) {
        if (self) {
            m_onlineBusy = false;
            refresh();
        }
        throw;
    }
    if (self) {
        m_onlineBusy = false;
        refresh();
    }
}

QCoro::Task<> TouchDanmakuSheet::manualMatch()
{
    if (m_manualBusy || m_onlineBusy || m_playback.loading())
        co_return;
    QPointer<TouchDanmakuSheet> self(this);
    QPointer<NetworkDanmakuController> danmaku(&m_playback.danmaku());
    m_manualBusy = true;
    refresh();
    try {
        co_await danmaku->manualMatch();
    } catch (...) {
        if (self) {
            m_manualBusy = false;
            refresh();
        }
        throw;
    }
    if (self) {
        m_manualBusy = false;
        refresh();
    }
}

QCoro::Task<> TouchDanmakuSheet::pickSource()
{
    QPointer<TouchDanmakuSheet> self(this);
    QPointer<PlayNetworkController> page(&m_playback);
    NetworkDanmakuController &d = m_playback.danmaku();
    if (d.sources().isEmpty())
        co_return;
    const std::optional<int> current = d.selectionValid() ? std::optional<int>(d.sourceIndex()) : std::nullopt;
    QCoro::Task<std::optional<int>> picking = showListPickerDialog(this, current, d.sourceNames(), u"选择弹幕源"_qs, 320);
    const std::optional<int> chosen = co_await std::move(picking);
    if (!page || page->disposed() || !chosen)
        co_return;
    // The name is remembered without waiting for the store.
    startGuarded(page->danmaku().chooseSource(*chosen));
    if (self)
        refresh();
}

} // namespace tavimo
