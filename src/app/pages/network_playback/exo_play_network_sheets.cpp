/*
 * Lays out the danmaku sheet from controls its base class provides and ties them to the page's
 * current danmaku state. Clicks start loads on that state, and the page's changed() signal brings
 * every result back through refresh(). Because each open replaces the danmaku object, it is
 * fetched from the page at each use and not kept between events.
 */
#include "app/pages/network_playback/exo_play_network_sheets.h"

#include "app/dialogs/list_picker_dialog.h"
#include "app/pages/network_playback/exo_play_network_controller.h"
#include "app/pages/network_playback/network_danmaku_controller.h"
#include "app/pages/network_playback/sheet_parts.h"
#include "app/pages/server/progress_ring.h"
#include "core/guarded_task.h"
#include "ui/components/app_slider.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavimo {

// ---- danmaku

ExoDanmakuSheet::ExoDanmakuSheet(ExoPlayNetworkController &page, QWidget *parent)
    : NetworkDanmakuSheet(u"exoDanmaku"_qs, {u"本地"_qs, u"在线"_qs, u"手动"_qs, 16},
                          [ctl = QPointer<ExoPlayNetworkController>(&page)] { return ctl ? &ctl->danmaku() : nullptr; },
                          parent),
      m_page(page)
{
    setObjectName(u"exoDanmakuSheet"_qs);
    QVBoxLayout *column = body();

    auto *head = new QHBoxLayout;
    head->setSpacing(8);
    // The heading takes the spare width, which pushes the load buttons and their rings to the
    // right edge.
    head->addWidget(sheetHeading(u"弹幕"_qs, this), 1);
    head->addWidget(m_local);
    head->addWidget(m_onlineRing);
    head->addWidget(m_online);
    head->addWidget(m_manualRing);
    head->addWidget(m_manual);
    column->addLayout(head);

    column->addWidget(m_enabled);
    column->addWidget(m_current);
    column->addWidget(sheetDivider(this));
    column->addLayout(sourceRow());
    column->addWidget(sheetDivider(this));
    column->addWidget(new QLabel(u"不透明度"_qs, this));
    column->addWidget(m_opacity);
    column->addWidget(m_clear);

    QPointer<ExoPlayNetworkController> ctl(&page);
    // danmaku() is asked at the click, so the load goes to the state of the latest open.
    connect(m_online, &QPushButton::clicked, this, [ctl] {
        if (ctl)
            startGuarded(ctl->danmaku().loadOnlineFromPanel());
    });
    connect(m_manual, &QPushButton::clicked, this, [ctl] {
        if (ctl)
            startGuarded(ctl->danmaku().manualSearchFromPanel());
    });
    // An open makes a new danmaku state; the page's change signal covers both.
    connect(&page, &ExoPlayNetworkController::changed, this, &ExoDanmakuSheet::refresh);
    // Sets the first state, since changed() comes only with the next change.
    refresh();
}

void ExoDanmakuSheet::refresh()
{
    NetworkDanmakuController &d = m_page.danmaku();
    const bool loading = m_page.loading();
    m_online->setEnabled(!d.onlineLoading() && !loading);
    m_onlineRing->setVisible(d.onlineLoading());
    // An online load blocks both buttons, but a manual search blocks only this one; a page that is
    // opening blocks both.
    m_manual->setEnabled(!d.onlineLoading() && !d.manualSearching() && !loading);
    m_manualRing->setVisible(d.manualSearching());
    refreshSourceControls(d);
}

QCoro::Task<> ExoDanmakuSheet::pickSource()
{
    QPointer<ExoPlayNetworkController> ctl(&m_page);
    NetworkDanmakuController &d = m_page.danmaku();
    if (d.sources().isEmpty())
        co_return;
    // Tracked apart from the page: a reopen during the dialog replaces the danmaku state, and the
    // chosen index would belong to the old source list.
    QPointer<NetworkDanmakuController> danmaku(&d);
    // Without a valid selection the picker opens with no current entry.
    const std::optional<int> current = d.selectionValid() ? std::optional<int>(d.sourceIndex()) : std::nullopt;
    const std::optional<int> chosen =
        co_await showListPickerDialog(this, current, d.sourceNames(), u"选择弹幕源"_qs, 320);
    if (!ctl || !danmaku || !chosen)
        co_return;
    co_await danmaku->chooseSource(*chosen);
}

} // namespace tavimo
