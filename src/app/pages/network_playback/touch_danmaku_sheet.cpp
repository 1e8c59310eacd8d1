/*
 * Builds the touch danmaku sheet and runs its loads. The constructor arranges controls, mostly
 * inherited from the base sheet, and routes the buttons and both change signals to the methods
 * below. The online and manual loads are coroutines that raise a busy flag, refresh the buttons,
 * wait on the danmaku controller and lower the flag again. Each coroutine can outlive the sheet,
 * so after a wait it touches members only when a guarded pointer still finds the sheet alive.
 */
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

namespace tavimo {

namespace {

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

// The base sheet gets a function rather than a fixed controller, so each lookup yields the page's
// present danmaku state, or null once the page is gone.
TouchDanmakuSheet::TouchDanmakuSheet(PlayNetworkController &playback, QWidget *parent)
    : NetworkDanmakuSheet(u"danmakuSheet"_qs, {u"加载"_qs, u"在线加载"_qs, u"手动匹配"_qs, 18},
                          [page = QPointer<PlayNetworkController>(&playback)] {
                              return page ? &page->danmaku() : nullptr;
                          },
                          parent),
      m_playback(playback)
{
    setObjectName(u"touchDanmakuSheet"_qs);
    QVBoxLayout *column = body();

    auto *head = new QHBoxLayout;
    head->addWidget(sheetHeading(u"弹幕"_qs, this), 1);
    head->addWidget(m_local);
    column->addLayout(head);
    column->addLayout(trailingRow(m_onlineRing, m_online));
    column->addLayout(trailingRow(m_manualRing, m_manual));

    column->addWidget(m_enabled);
    m_current->setContentsMargins(24, 0, 0, 0);
    column->addWidget(m_current);
    column->addWidget(sheetDivider(this));
    column->addLayout(sourceRow());

    column->addWidget(sheetDivider(this));
    auto *opacityRow = new QHBoxLayout;
    auto *opacityIcon = new QLabel(this);
    MaterialIcons::set(opacityIcon, u"opacity", MaterialIcons::medium);
    opacityRow->addWidget(opacityIcon);
    opacityRow->addWidget(new QLabel(u"不透明度"_qs, this));
    opacityRow->addWidget(m_opacity, 1);
    column->addLayout(opacityRow);
    column->addWidget(m_clear);

    connect(m_online, &QPushButton::clicked, this, [this] { startGuarded(loadOnline()); });
    connect(m_manual, &QPushButton::clicked, this, [this] { startGuarded(manualMatch()); });
    // An open makes a new danmaku state; the page's change signal covers both.
    connect(&playback, &PlayNetworkController::changed, this, &TouchDanmakuSheet::refresh);
    connect(&playback.danmaku(), &NetworkDanmakuController::changed, this, &TouchDanmakuSheet::refresh);
    refresh();
}

// Derives the button and ring states from the two busy flags, so a flag change must be followed by
// a call here. A manual match is also barred during an online load and while the page is loading,
// but a running match does not disable the online button.
void TouchDanmakuSheet::refresh()
{
    m_online->setEnabled(!m_onlineBusy);
    m_onlineRing->setVisible(m_onlineBusy);
    m_manual->setEnabled(!m_manualBusy && !m_onlineBusy && !m_playback.loading());
    m_manualRing->setVisible(m_manualBusy);
    refreshSourceControls(m_playback.danmaku());
}

QCoro::Task<> TouchDanmakuSheet::loadOnline()
{
    if (m_onlineBusy)
        co_return;
    // Both pointers are taken before the wait, since the sheet may be deleted while the load runs.
    QPointer<TouchDanmakuSheet> self(this);
    QPointer<NetworkDanmakuController> danmaku(&m_playback.danmaku());
    m_onlineBusy = true;
    refresh();
    // Closing the sheet leaves the load running; its result still reaches the page.
    try {
        co_await danmaku->loadOnline(true);
    } catch (...) {
        // On failure the flag is lowered before the exception goes on to the caller; otherwise the
        // button would stay disabled.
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
    // Repeats the conditions refresh() uses for the button, because this public method can also be
    // called without a click.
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
    // Without a valid selection the picker opens with no current entry.
    const std::optional<int> current = d.selectionValid() ? std::optional<int>(d.sourceIndex()) : std::nullopt;
    QCoro::Task<std::optional<int>> picking = showListPickerDialog(this, current, d.sourceNames(), u"选择弹幕源"_qs, 320);
    const std::optional<int> chosen = co_await std::move(picking);
    // The page may have closed or the picker may have been dismissed during the wait. From here
    // the controller is fetched again through the page, as the reference taken above may be stale.
    if (!page || page->disposed() || !chosen)
        co_return;
    // The name is remembered without waiting for the store.
    startGuarded(page->danmaku().chooseSource(*chosen));
    if (self)
        refresh();
}

} // namespace tavimo
