/*
 * Shows the danmaku controller's state as a scrolling column of controls and sends the user's
 * changes back to it. The constructor builds the controls once and wires them; after that each
 * change signal of the controller runs render(), which copies the whole state into them. A user's
 * change therefore goes to the controller first and comes back through render(). Sliders being
 * dragged are skipped on that way back, so the state does not fight the user's hand. Picking a
 * source is a coroutine that waits for a dialog and checks afterwards that panel and controller
 * still exist.
 */
#include "app/pages/network_playback/desktop_danmaku_panel.h"

#include "app/dialogs/list_picker_dialog.h"
#include "app/pages/network_playback/network_danmaku_controller.h"
#include "app/pages/network_playback/playback_chrome_button.h"
#include "app/pages/server/progress_ring.h"
#include "core/guarded_task.h"
#include "ui/components/app_slider.h"
#include "ui/components/clamped_label.h"
#include "ui/components/switch.h"
#include "ui/components/material_icons.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tavimo {

namespace {

// The ends of the sliders. render() clamps the handles to the same limits, so a value outside them
// rests at an end while its label keeps the real number.
constexpr double offsetRange = 10.0;
constexpr double laneMin = 10, laneMax = 200;
// Shared by the size and the speed slider.
constexpr double scaleMin = 0.1, scaleMax = 3.0;

QLabel *caption(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Plain text keeps QLabel from reading a caption as rich text when it happens to look like
    // markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel *valueLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The minimum width keeps short values such as "10" in the same space as longer ones.
    label->setMinimumWidth(48);
    return label;
}

// A title with its value on the right, the slider under them.
QWidget *sliderBlock(const QString &title, AppSlider *slider, QLabel *value, QWidget *parent, QWidget *extra = nullptr)
{
    auto *block = new QWidget(parent);
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(2);
    auto *head = new QHBoxLayout;
    // The caption takes all spare width, which pushes the value and the extra widget to the right
    // edge.
    head->addWidget(caption(title, block), 1);
    head->addWidget(value);
    if (extra)
        head->addWidget(extra);
    column->addLayout(head);
    // The sliders are created without a parent, so the block becomes their owner here.
    slider->setParent(block);
    column->addWidget(slider);
    return block;
}

QString twoDecimals(double v)
{
    return QString::number(v, 'f', 2);
}

} // namespace

// Creates the controls in the order they appear, with placeholder values, and leaves the real ones
// to the render() call at the end. The controller must exist by then, since that call reads it at
// once.
DesktopDanmakuPanel::DesktopDanmakuPanel(NetworkDanmakuController &danmaku, QWidget *parent)
    : QScrollArea(parent), m_danmaku(&danmaku)
{
    setObjectName(u"danmakuPanel"_qs);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *list = new QWidget;
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(14, 10, 14, 14);
    column->setSpacing(8);
    NetworkDanmakuController *c = &danmaku;

    m_enabled = new Switch(u"启用弹幕"_qs, list);
    m_enabled->setObjectName(u"danmakuEnabledSwitch"_qs);
    // The switches use clicked, not toggled: setChecked() in render() emits toggled but not
    // clicked, so showing the state does not store it again.
    connect(m_enabled, &QCheckBox::clicked, c, &NetworkDanmakuController::setEnabledAndStore);
    column->addWidget(m_enabled);

    m_import = new PlaybackChromeButton(PlaybackChromeButton::Shape::Chip, u"导入本地弹幕"_qs, list);
    m_import->setIconName(u"file_upload"_qs);
    m_import->setObjectName(u"danmakuImportButton"_qs);
    m_import->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_import, &QAbstractButton::clicked, this, [c] { startGuarded(c->pickFile()); });
    column->addWidget(m_import);

    // Puts a button and its busy ring on one row and hands the ring back through the reference. A
    // hidden ring takes no room in the layout, so the button fills the row until a load starts.
    auto withRing = [&](PlaybackChromeButton *button, ProgressRing *&ring) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        row->addWidget(button, 1);
        ring = new ProgressRing(16, list);
        ring->hide();
        row->addWidget(ring);
        column->addLayout(row);
    };
    m_online = new PlaybackChromeButton(PlaybackChromeButton::Shape::Chip, u"加载在线弹幕"_qs, list);
    m_online->setIconName(u"cloud_download"_qs);
    m_online->setObjectName(u"danmakuOnlineButton"_qs);
    m_online->setEmphasized(true);
    connect(m_online, &QAbstractButton::clicked, this, [c] { startGuarded(c->loadOnlineFromPanel()); });
    withRing(m_online, m_onlineRing);
    m_manual = new PlaybackChromeButton(PlaybackChromeButton::Shape::Chip, u"手动搜索弹幕"_qs, list);
    m_manual->setIconName(u"search"_qs);
    m_manual->setObjectName(u"danmakuManualButton"_qs);
    connect(m_manual, &QAbstractButton::clicked, this, [c] { startGuarded(c->manualSearchFromPanel()); });
    withRing(m_manual, m_manualRing);

    m_sourceRow = new QWidget(list);
    m_sourceRow->setObjectName(u"danmakuSourceRow"_qs);
    // Lets eventFilter() open the picker from a click on the row outside its button.
    m_sourceRow->installEventFilter(this);
    auto *sourceRow = new QHBoxLayout(m_sourceRow);
    sourceRow->setContentsMargins(0, 0, 0, 0);
    auto *sourceTexts = new QVBoxLayout;
    sourceTexts->setSpacing(0);
    sourceTexts->addWidget(caption(u"弹幕源"_qs, m_sourceRow));
    // One line, cut with an ellipsis at whatever width the row gives it once laid out.
    m_sourceName = new ClampedLabel(QString(), 1, m_sourceRow);
    m_sourceName->setObjectName(u"danmakuSourceName"_qs);
    // Ignoring the horizontal size hint keeps a long source name from widening the row; the label
    // takes what is left and cuts its text to fit.
    m_sourceName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    sourceTexts->addWidget(m_sourceName);
    auto *sourceIcon = new QLabel(m_sourceRow);
    MaterialIcons::set(sourceIcon, u"list", MaterialIcons::medium);
    sourceRow->addWidget(sourceIcon);
    sourceRow->addLayout(sourceTexts, 1);
    m_chooseSource = new PlaybackChromeButton(PlaybackChromeButton::Shape::Chip, u"选择"_qs, m_sourceRow);
    m_chooseSource->setObjectName(u"danmakuChooseSource"_qs);
    connect(m_chooseSource, &QAbstractButton::clicked, this, [this] { startGuarded(pickSource()); });
    sourceRow->addWidget(m_chooseSource);
    column->addWidget(m_sourceRow);

    m_offsetLabel = valueLabel(list);
    // Each new offset goes straight to the controller. The sliders below instead pass false while
    // they change and true when the change ends.
    m_offset = new AppSlider(0, -offsetRange, offsetRange, [c](double v) { c->setOffsetSeconds(v); });
    m_offset->setObjectName(u"danmakuOffsetSlider"_qs);
    // 200 steps over the 20 seconds from -10 to 10 make each step 0.1 s, the precision the label
    // shows.
    m_offset->setDivisions(200);
    m_offsetReset = new PlaybackChromeButton(PlaybackChromeButton::Shape::Chip, u"重置"_qs, list);
    m_offsetReset->setObjectName(u"danmakuOffsetReset"_qs);
    connect(m_offsetReset, &QAbstractButton::clicked, c, [c] { c->setOffsetSeconds(0.0); });
    column->addWidget(sliderBlock(u"弹幕同步"_qs, m_offset, m_offsetLabel, list, m_offsetReset));

    const QString laneTitles[3] = {u"滚动弹幕最大行数"_qs, u"顶部弹幕最大行数"_qs, u"底部弹幕最大行数"_qs};
    const NetworkDanmakuController::Lanes laneKinds[3] = {NetworkDanmakuController::Lanes::Scrolling,
                                                          NetworkDanmakuController::Lanes::Top,
                                                          NetworkDanmakuController::Lanes::Bottom};
    for (int i = 0; i < 3; ++i) {
        // A local copy for each turn, so that both lambdas of a slider keep their own kind after
        // the loop ends.
        const auto kind = laneKinds[i];
        m_laneLabels[i] = valueLabel(list);
        m_lanes[i] = new AppSlider(laneMin, laneMin, laneMax, [c, kind](double v) { c->setLaneLimit(kind, v, false); });
        // 190 steps from 10 to 200 make each step one whole line.
        m_lanes[i]->setDivisions(190);
        m_lanes[i]->setOnChangeEnd([c, kind](double v) { c->setLaneLimit(kind, v, true); });
        column->addWidget(sliderBlock(laneTitles[i], m_lanes[i], m_laneLabels[i], list));
    }

    m_scaleLabel = valueLabel(list);
    m_scale = new AppSlider(1, scaleMin, scaleMax, [c](double v) { c->setScale(v, false); });
    // 29 steps from 0.1 to 3.0 are 0.1 each; the speed slider uses the same grid.
    m_scale->setDivisions(29);
    m_scale->setOnChangeEnd([c](double v) { c->setScale(v, true); });
    column->addWidget(sliderBlock(u"弹幕大小缩放"_qs, m_scale, m_scaleLabel, list));

    m_opacityLabel = valueLabel(list);
    m_opacity = new AppSlider(1, 0, 1, [c](double v) { c->setOpacity(v, false); });
    // Steps of 0.01, so each one moves the label by one percent.
    m_opacity->setDivisions(100);
    m_opacity->setOnChangeEnd([c](double v) { c->setOpacity(v, true); });
    column->addWidget(sliderBlock(u"弹幕透明度"_qs, m_opacity, m_opacityLabel, list));

    m_speedLabel = valueLabel(list);
    m_speed = new AppSlider(1, scaleMin, scaleMax, [c](double v) { c->setSpeed(v, false); });
    m_speed->setDivisions(29);
    m_speed->setOnChangeEnd([c](double v) { c->setSpeed(v, true); });
    column->addWidget(sliderBlock(u"弹幕滚动速度"_qs, m_speed, m_speedLabel, list));

    auto *divider = new QWidget(list);
    divider->setObjectName(u"danmakuPanelDivider"_qs);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    column->addWidget(divider);
    auto *misc = caption(u"杂项"_qs, list);
    QFont heading = misc->font();
    heading.setWeight(QFont::DemiBold);
    heading.setPixelSize(14);
    misc->setFont(heading);
    column->addWidget(misc);

    m_bold = new Switch(u"设置为粗体"_qs, list);
    connect(m_bold, &QCheckBox::clicked, c, &NetworkDanmakuController::setBoldAndStore);
    column->addWidget(m_bold);
    m_merge = new Switch(u"合并重复弹幕"_qs, list);
    connect(m_merge, &QCheckBox::clicked, c, &NetworkDanmakuController::setMergeDuplicatesAndStore);
    column->addWidget(m_merge);
    m_overlap = new Switch(u"防止弹幕重叠"_qs, list);
    connect(m_overlap, &QCheckBox::clicked, c, &NetworkDanmakuController::setPreventOverlapAndStore);
    column->addWidget(m_overlap);
    column->addStretch(1);

    setWidget(list);
    // setWidget() switches the content's auto-fill on, so it has to be switched off after that
    // call. With the viewport's off too, the glass behind shows through.
    list->setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    // Connected once all controls exist, because render() touches every one of them.
    connect(c, &NetworkDanmakuController::changed, this, &DesktopDanmakuPanel::render);
    render();
}

// Copies the controller's state into the controls. It can run at any time, also in the middle of a
// drag, and leaves a dragged slider's handle alone while its label still follows the state.
void DesktopDanmakuPanel::render()
{
    // The QPointer turns null when the controller is destroyed; the controls then keep what they
    // last showed.
    if (!m_danmaku)
        return;
    const NetworkDanmakuController &c = *m_danmaku;
    m_enabled->setChecked(c.enabled());
    m_online->setEnabled(!c.onlineLoading());
    m_onlineRing->setVisible(c.onlineLoading());
    // A manual search is blocked by an online load as well as by another search, while the online
    // button is blocked by its own load alone.
    m_manual->setEnabled(!c.onlineLoading() && !c.manualSearching());
    m_manualRing->setVisible(c.manualSearching());

    const bool hasSources = !c.sources().isEmpty();
    m_sourceName->setFullText(c.selectedName());
    m_sourceName->setToolTip(c.selectedName());
    m_chooseSource->setEnabled(hasSources);

    const double offset = std::clamp(c.offsetSeconds(), -offsetRange, offsetRange);
    // Setting the value during a drag would pull the handle from under the pointer.
    if (!m_offset->dragging())
        m_offset->setValue(offset);
    // The label takes the unclamped offset: at 12.3 the handle rests at 10 and the text reads
    // "12.3s".
    m_offsetLabel->setText(QString::number(c.offsetSeconds(), 'f', 1) + u's');

    const int lanes[3] = {c.maxLines(), c.topMaxLines(), c.bottomMaxLines()};
    for (int i = 0; i < 3; ++i) {
        if (!m_lanes[i]->dragging())
            m_lanes[i]->setValue(std::clamp<double>(lanes[i], laneMin, laneMax));
        m_laneLabels[i]->setText(QString::number(lanes[i]));
    }
    if (!m_scale->dragging())
        m_scale->setValue(std::clamp(c.scale(), scaleMin, scaleMax));
    m_scaleLabel->setText(twoDecimals(c.scale()));
    if (!m_opacity->dragging())
        m_opacity->setValue(std::clamp(c.opacity(), 0.0, 1.0));
    // Rounding rather than truncating matters here: 0.29 * 100 is slightly below 29 in floating
    // point and would otherwise show as 28%.
    m_opacityLabel->setText(QString::number(std::lround(c.opacity() * 100)) + u'%');
    if (!m_speed->dragging())
        m_speed->setValue(std::clamp(c.speed(), scaleMin, scaleMax));
    m_speedLabel->setText(twoDecimals(c.speed()));

    m_bold->setChecked(c.bold());
    m_merge->setChecked(c.mergeDuplicates());
    m_overlap->setChecked(c.preventOverlap());

    // The line is the text colour at 14% opacity, worked out again on each render so that it
    // follows the palette.
    if (auto *divider = widget()->findChild<QWidget *>(u"danmakuPanelDivider"_qs)) {
        QPalette p = divider->palette();
        QColor line = palette().color(QPalette::WindowText);
        line.setAlphaF(0.14);
        p.setColor(QPalette::Window, line);
        divider->setPalette(p);
    }
}

bool DesktopDanmakuPanel::eventFilter(QObject *watched, QEvent *event)
{
    // The whole source row opens the picker, as its button does.
    if (watched == m_sourceRow && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        startGuarded(pickSource());
        // The release is used up here, so the row does not handle it as well.
        return true;
    }
    return QScrollArea::eventFilter(watched, event);
}

// Runs for the button and for a click on the row. render() disables only the button when there are
// no sources, so the empty list has to be caught here too.
QCoro::Task<> DesktopDanmakuPanel::pickSource()
{
    if (!m_danmaku || m_danmaku->sources().isEmpty())
        co_return;
    // The panel can be destroyed while the dialog is open. This guard lives in the coroutine's
    // frame, so it can still be read after the wait when the members cannot.
    QPointer<DesktopDanmakuPanel> self(this);
    // Without a valid selection the dialog gets no current entry, rather than an index that points
    // at nothing.
    const std::optional<int> current =
        m_danmaku->selectionValid() ? std::optional<int>(m_danmaku->sourceIndex()) : std::nullopt;
    const std::optional<int> chosen =
        co_await showListPickerDialog(this, current, m_danmaku->sourceNames(), u"选择弹幕源"_qs, 320);
    // self is tested first because reading m_danmaku needs a living panel. A dialog that returns
    // no choice leaves the source as it was.
    if (!self || !m_danmaku || !chosen)
        co_return;
    co_await m_danmaku->chooseSource(*chosen);
}

} // namespace tavimo
