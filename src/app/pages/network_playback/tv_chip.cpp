#include "app/pages/network_playback/tv_chip.h"

#include "ui/theme_scope.h"
#include "ui/ui_scale_scope.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>

#include <algorithm>

namespace tavimo {

TvChip::TvChip(const QString &label, const QString &glyph, QWidget *parent)
    : QAbstractButton(parent), m_label(label), m_glyph(glyph)
{
    setText(label);
    setFocusPolicy(Qt::StrongFocus);
    QFont f = font();
    f.setWeight(QFont::ExtraBold);
    f.setPixelSize(std::clamp(int(16 * scale()), 14, 20));
    setFont(f);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

double TvChip::scale() const
{
    return std::clamp(uiScale(this), 0.8, 1.4);
}

void TvChip::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

void TvChip::setActionable(bool actionable)
{
    m_actionable = actionable;
    setEnabled(actionable);
    setFocusPolicy(actionable ? Qt::StrongFocus : Qt::NoFocus);
    update();
}

QSize TvChip::sizeHint() const
{
    const QFontMetrics fm(font());
    const int padX = int(16 * scale());
    const int padY = int(9 * scale());
    int w = std::min(fm.horizontalAdvance(m_label), maxLabelWidth);
    if (!m_glyph.isEmpty())
        w += fm.horizontalAdvance(m_glyph) + int(8 * scale());
    return {w + 2 * padX, fm.height() + 2 * padY};
}

void TvChip::paintEvent(QPaintEvent *)
{
    const AppTheme &theme = ThemeScope::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    QPainterPath path;
    path.addRoundedRect(r, r.height() / 2, r.height() / 2);
    QColor fill = m_selected ? theme.scheme.primary : theme.scheme.onSurface;
    fill.setAlphaF(m_selected ? 0.24 : 0.08);
    p.fillPath(path, fill);
    if (hasFocus()) {
        p.setPen(QPen(theme.scheme.primary, 3));
        p.drawPath(path);
    }
    QColor ink = m_selected ? theme.scheme.primary : theme.scheme.onSurface;
    if (!m_actionable)
        ink.setAlphaF(0.55);
    p.setPen(ink);
    const QFontMetrics fm(font());
    int x = int(16 * scale());
    if (!m_glyph.isEmpty()) {
        p.drawText(QRect(x, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft, m_glyph);
        x += fm.horizontalAdvance(m_glyph) + int(8 * scale());
    }
    const int room = std::max(0, width() - x - int(16 * scale()));
    p.drawText(QRect(x, 0, room, height()), Qt::AlignVCenter | Qt::AlignLeft,
               fm.elidedText(m_label, Qt::ElideRight, room));
}

void TvChip::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right: {
        // Along this row only; the row's ends hold the focus.
        QList<TvChip *> row;
        for (QObject *o : parentWidget()->children())
            if (auto *chip = qobject_cast<TvChip *>(o); chip && chip->isVisible() && chip->actionable())
                row.append(chip);
        std::sort(row.begin(), row.end(), [](TvChip *a, TvChip *b) { return a->x() < b->x(); });
        const qsizetype at = row.indexOf(this);
        const qsizetype next = at + (event->key() == Qt::Key_Right ? 1 : -1);
        if (at >= 0 && next >= 0 && next < row.size())
            row.at(next)->setFocus(Qt::TabFocusReason);
        event->accept();
        return;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Select:
    case Qt::Key_Space:
        if (m_actionable && !event->isAutoRepeat())
            click();
        event->accept();
        return;
    default:
        // Up, Down and Back belong to the page's panel cycle.
        event->ignore();
        return;
    }
}

void TvChip::focusInEvent(QFocusEvent *event)
{
    QAbstractButton::focusInEvent(event);
    for (QWidget *w = parentWidget(); w; w = w->parentWidget())
        if (auto *area = qobject_cast<QScrollArea *>(w)) {
            area->ensureWidgetVisible(this, 24, 0);
            break;
        }
}

} // namespace tavimo
