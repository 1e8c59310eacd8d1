/*
 * Shows playback rates as a plate with a header over a grid of clickable chips, and reports a
 * click through rateChosen. A click marks nothing by itself: the mark and the header text move
 * only when setCurrentRate is called. The current rate is not kept as a number; the chips' marked
 * flags hold it, and currentChip reads them back. Plate, chips and label ink all take their
 * colours from colorsOf, which looks up the theme scope of the widget it is given at the time of
 * the call.
 */
#include "app/pages/playback_chrome/rate_list.h"

#include "player/playback_controls_look.h"
#include "ui/theme_scope.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace tavimo {

namespace {

constexpr int chipHeight = 32;
constexpr int chipsPerLine = 4;
constexpr double markWidth = 1.5;

QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(float(alpha));
    return c;
}

} // namespace

RateChip::RateChip(double rate, const QString &text, QWidget *parent) : QAbstractButton(parent), m_rate(rate)
{
    setText(text);
    // The players' shortcuts keep working after a click.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void RateChip::setMarked(bool marked)
{
    // setCurrentRate visits each chip on every call, so an unchanged mark must not cost a repaint.
    if (m_marked == marked)
        return;
    m_marked = marked;
    update();
}

QSize RateChip::sizeHint() const
{
    // Measured in the regular font with 10 px to spare on either side; the bold text of a marked
    // chip eats into that spare.
    return {fontMetrics().horizontalAdvance(text()) + 20, chipHeight};
}

void RateChip::paintEvent(QPaintEvent *)
{
    const RateList::Colors colors = RateList::colorsOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half the pen width comes off each side so that the 1.5 px border is not clipped at the
    // widget's edge. A chip 32 px high gives a box of 30.5 and a radius of 15.25.
    const QRectF box = QRectF(rect()).adjusted(markWidth / 2, markWidth / 2, -markWidth / 2, -markWidth / 2);
    const double radius = box.height() / 2;
    QColor fill = m_marked ? colors.markedChip : colors.chip;
    // Hover only raises the alpha, from 0.08 to 0.14 for an unmarked chip on a dark scheme; a
    // disabled chip shows no hover.
    if (underMouse() && isEnabled())
        fill.setAlphaF(std::min(1.0, fill.alphaF() + 0.06));
    p.setPen(m_marked ? QPen(colors.accent, markWidth) : Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(box, radius, radius);
    QColor ink = colors.ink;
    if (!isEnabled())
        ink.setAlphaF(0.38);
    QFont f = font();
    f.setBold(m_marked);
    p.setFont(f);
    p.setPen(ink);
    p.drawText(rect(), Qt::AlignCenter, text());
}

RateList::RateList(const QList<double> &rates, std::function<QString(double)> label, QWidget *parent)
    : QWidget(parent), m_label(std::move(label))
{
    setFixedWidth(listWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 12);
    column->setSpacing(10);
    auto *header = new QHBoxLayout;
    m_title = new QLabel(u"倍速"_qs, this);
    m_current = new QLabel(this);
    m_current->setObjectName(u"currentRate"_qs);
    QFont bold = m_current->font();
    bold.setBold(true);
    m_current->setFont(bold);
    header->addWidget(m_title);
    header->addStretch(1);
    header->addWidget(m_current);
    column->addLayout(header);
    auto *grid = new QGridLayout;
    grid->setSpacing(8);
    for (int i = 0; i < rates.size(); ++i) {
        const double rate = rates.at(i);
        auto *chip = new RateChip(rate, m_label(rate) + u'x', this);
        connect(chip, &QAbstractButton::clicked, this, [this, rate] { emit rateChosen(rate); });
        // Filled row by row: the sixth rate, i = 5, lands in row 1, column 1.
        grid->addWidget(chip, i / chipsPerLine, i % chipsPerLine);
        m_chips.append(chip);
    }
    column->addLayout(grid);
    applyInk();
}

void RateList::setCurrentRate(double rate)
{
    // Called on every render of its bar, so the header follows a change of theme.
    applyInk();
    m_current->setText(m_label(rate) + u'x');
    // With chips for 1.25 and 1.5, a rate of 1.254 marks the first and 1.3 leaves both unmarked.
    for (RateChip *chip : std::as_const(m_chips))
        chip->setMarked(std::abs(chip->rate() - rate) <= 0.01);
}

void RateList::setChipsEnabled(bool enabled)
{
    for (RateChip *chip : std::as_const(m_chips))
        chip->setEnabled(enabled);
}

RateChip *RateList::currentChip() const
{
    for (RateChip *chip : m_chips)
        if (chip->marked())
            return chip;
    return nullptr;
}

RateList::Colors RateList::colorsOf(const QWidget *w)
{
    const AppTheme &theme = ThemeScope::of(w);
    const ColorScheme &scheme = theme.scheme;
    const bool dark = scheme.isDark();
    Colors c;
    c.accent = PlaybackControlsLook::of(theme).accentOn(!dark, scheme);
    c.ink = scheme.onSurface;
    // The plate stands nearly opaque over the picture, so its labels read over any scene; a touch
    // of the accent tints it.
    const QColor base = dark ? scheme.surfaceContainerHigh : scheme.surfaceContainer;
    // The alpha is set after the blend because withAlpha replaces whatever alpha the colour had.
    c.plate = withAlpha(PlaybackControlsLook::lerp(base, c.accent, 0.06), 0.94);
    c.border = scheme.outlineVariant;
    c.chip = withAlpha(c.ink, dark ? 0.08 : 0.06);
    c.markedChip = withAlpha(c.accent, dark ? 0.24 : 0.16);
    return c;
}

void RateList::paintEvent(QPaintEvent *)
{
    const Colors colors = colorsOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colors.border, 1));
    p.setBrush(colors.plate);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), plateRadius, plateRadius);
}

void RateList::applyInk()
{
    const QColor ink = colorsOf(this).ink;
    for (QLabel *label : {m_title, m_current}) {
        QPalette palette = label->palette();
        // Setting a palette makes the label update, so unchanged ink is skipped.
        if (palette.color(QPalette::WindowText) == ink)
            continue;
        palette.setColor(QPalette::WindowText, ink);
        label->setPalette(palette);
    }
}

} // namespace tavimo
