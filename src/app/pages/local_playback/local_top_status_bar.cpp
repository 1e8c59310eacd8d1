// The desktop layout's top bar of the local screen.
#include "app/pages/local_playback/local_top_status_bar.h"

#include "app/pages/local_playback/local_chrome_plate.h"
#include "app/pages/local_playback/local_playback_format.h"
#include "app/pages/local_playback/local_top_bar_chip.h"
#include "ui/components/material_icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>
#include <tuple>

namespace tavimo {

namespace {

using Panel = LocalScreenChrome::SidePanel;

// The Anime4K chip's wand: filled while a preset is active, the plain one while it is off.
constexpr QStringView anime4kOnIcon = u"auto_fix_high";
constexpr QStringView anime4kOffIcon = u"auto_fix_normal";

// The row of chips, as high as the bar's content.
constexpr int chipRowHeight = 44;

// Turns the wheel's vertical steps into sideways scrolling of a row that only scrolls sideways.
class SidewaysWheel : public QObject
{
public:
    // The scroll area is also the filter's parent, so the filter is destroyed together with the
    // area it points to.
    explicit SidewaysWheel(QScrollArea *area) : QObject(area), m_area(area) {}

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::Wheel)
            return false;
        const QPoint delta = static_cast<QWheelEvent *>(event)->angleDelta();
        // A sideways delta wins over a vertical one. A common wheel notch is 120, which moves the
        // bar by 120 / 40 = 3 single steps; the minus sends a positive delta back towards the
        // first chip.
        const int steps = delta.x() != 0 ? delta.x() : delta.y();
        QScrollBar *bar = m_area->horizontalScrollBar();
        bar->setValue(bar->value() - steps * bar->singleStep() / 40);
        // Marks the event as handled, so the scroll area does not act on the same turn a second
        // time.
        return true;
    }

private:
    QScrollArea *m_area;
};

} // namespace

QToolButton *LocalTopStatusBar::createBackButton(QWidget *bar)
{
    auto *button = new QToolButton(bar);
    MaterialIcons::set(button, u"arrow_back", MaterialIcons::large);
    button->setToolTip(u"返回"_qs);
    button->setAutoRaise(true);
    LocalChromePlate::whiteOnPicture(button);
    return button;
}

LocalTopStatusBar::LocalTopStatusBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"desktopTopStatusBar"_qs);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(8);
    m_backButton = createBackButton(this);
    m_backButton->setObjectName(u"backButton"_qs);
    connect(m_backButton, &QToolButton::clicked, this, &LocalTopStatusBar::backClicked);
    row->addWidget(m_backButton);
    m_title = new QLabel(this);
    m_title->setObjectName(u"playbackTitle"_qs);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setMaximumWidth(maxTitleWidth);
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    LocalChromePlate::whiteOnPicture(m_title);
    row->addWidget(m_title, 1);

    // Built without a parent, because setWidget below hands it to the scroll area, which then owns
    // it.
    auto *chips = new QWidget;
    auto *chipRow = new QHBoxLayout(chips);
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->setSpacing(8);
    m_speedChip = new QLabel(chips);
    m_speedChip->setObjectName(u"speedChip"_qs);
    m_speedChip->setStyleSheet(u"QLabel{color:rgba(255,255,255,215);background:rgba(255,255,255,18);"
                               "border:1px solid rgba(255,255,255,50);border-radius:12px;padding:4px 10px;}"_qs);
    // As high as the action chips beside it, not the whole row.
    chipRow->addWidget(m_speedChip, 0, Qt::AlignVCenter);
    // The labels are keys as well as text: render picks a chip's panel and enabled state by them
    // and chip() searches by them, so a label changed here must be changed in render too.
    const QList<std::tuple<QString, QString, Panel>> actions{{u"切换线路"_qs, u"route"_qs, Panel::Line},
                                                             {u"音轨"_qs, u"audiotrack"_qs, Panel::Audio},
                                                             {u"字幕"_qs, u"subtitles"_qs, Panel::Subtitle},
                                                             {u"弹幕"_qs, u"comment"_qs, Panel::Danmaku},
                                                             {u"Anime4K"_qs, anime4kOffIcon.toString(), Panel::Anime4k}};
    for (const auto &[label, icon, panel] : actions) {
        auto *chip = new LocalTopBarChip(label, icon, chips);
        chip->setObjectName(label);
        // The click handler outlives this local list, so it captures its own copy of the panel
        // value.
        const Panel p = panel;
        connect(chip, &QToolButton::clicked, this, [this, p] { emit panelClicked(p); });
        chipRow->addWidget(chip);
        m_chips.append(chip);
    }
    auto *scroll = new QScrollArea(this);
    scroll->setWidget(chips);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFixedHeight(chipRowHeight);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(u"QScrollArea, QScrollArea > QWidget > QWidget{background:transparent;}"_qs);
    m_chipScroll = scroll;
    // The title gives way first; only when even the row does not fit does it scroll, and the
    // wheel, which turns vertically, moves it sideways.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    scroll->viewport()->installEventFilter(new SidewaysWheel(scroll));
    row->addWidget(scroll);
}

void LocalTopStatusBar::render(const Shown &shown)
{
    const QFontMetrics metrics(m_title->font());
    // Elides for the width the label has now, so a resized bar needs another render to fit its
    // title again. A label squeezed to 10 px still elides for 40, and the tooltip keeps the full
    // title.
    const int titleWidth = std::min(maxTitleWidth, std::max(40, m_title->width()));
    m_title->setText(metrics.elidedText(shown.title, Qt::ElideRight, titleWidth));
    m_title->setToolTip(shown.title);
    m_backButton->setEnabled(shown.backEnabled);
    m_speedChip->setText(u"缓冲网速 "_qs + LocalPlaybackFormat::netSpeedMbPerSecond(shown.netSpeedBytesPerSecond));
    for (LocalTopBarChip *chip : std::as_const(m_chips)) {
        const QString label = chip->text();
        // The Anime4K chip has no branch below: it is what remains when no label matches, and it
        // stays enabled without a player. A new chip without its own branch would be treated as
        // Anime4K.
        Panel panel = Panel::Anime4k;
        bool enabled = true;
        if (label == u"切换线路") {
            panel = Panel::Line;
            enabled = shown.hasFiles;
        } else if (label == u"音轨") {
            panel = Panel::Audio;
            enabled = shown.playerOpen;
        } else if (label == u"字幕") {
            panel = Panel::Subtitle;
            enabled = shown.playerOpen;
        } else if (label == u"弹幕") {
            panel = Panel::Danmaku;
            enabled = shown.playerOpen;
        }
        // Other chips light up only while their panel is open; the Anime4K chip also stays lit
        // with its panel closed as long as a preset is active.
        const bool selected = shown.panel == panel || (panel == Panel::Anime4k && shown.anime4kOn);
        chip->setEnabled(enabled);
        chip->setSelected(selected);
        if (panel == Panel::Anime4k)
            chip->setIconName((shown.anime4kOn ? anime4kOnIcon : anime4kOffIcon).toString());
    }
    // The row is never wider than its chips; fitChipRow gives it the room it may take.
    if (QWidget *chips = m_chipScroll->widget()) {
        chips->adjustSize();
        // fitChipRow reads this maximum, so it belongs after render; before the first render the
        // maximum is still Qt's very large default and the row would claim all the room.
        m_chipScroll->setMaximumWidth(chips->sizeHint().width() + 4);
    }
}

void LocalTopStatusBar::fitChipRow()
{
    const QMargins margins = layout()->contentsMargins();
    const int spacing = layout()->spacing();
    // The two spacings are the gaps between button, title and chips. With a width of 1000 and a 40
    // px button the room is 1000 - 16 - 40 - 16 = 928: chips limited to 600 get all of it and
    // leave 328 to the title. At a width of 500 the room is 428, so the row takes that and
    // scrolls.
    const int room = width() - margins.left() - margins.right() - m_backButton->sizeHint().width() - 2 * spacing;
    m_chipScroll->setMinimumWidth(std::clamp(room, 0, m_chipScroll->maximumWidth()));
}

QString LocalTopStatusBar::titleText() const
{
    // This is the text as elided by render, not the full title, which is kept in the tooltip.
    return m_title->text();
}

QString LocalTopStatusBar::speedChipText() const
{
    return m_speedChip->text();
}

// Matches the whole label exactly and returns null when no chip carries it.
QToolButton *LocalTopStatusBar::chip(const QString &label) const
{
    for (LocalTopBarChip *c : m_chips)
        if (c->text() == label)
            return c;
    return nullptr;
}

} // namespace tavimo
