/*
 * A button that draws an icon, a bold label, the current value and an arrow, and opens a pop-up
 * menu when clicked. The menu is built anew for each click from the options given at construction,
 * and the picked option's value goes to the callback. The button changes neither its shown text
 * nor its selection after a pick. sizeHint and paintEvent use the same spacing, so a change in one
 * needs the same change in the other.
 */
#include "app/desktop_ui/pages/detail/detail_tech_dropdown.h"

#include "app/desktop_ui/pages/detail/detail_hover_fade.h"
#include "app/desktop_ui/pages/detail/episode_detail_colors.h"

#include <QEvent>
#include <QMenu>
#include <QPainter>
#include <QPointer>

namespace tavimo {

namespace {
// Limit in pixels for the value's text in the width hint; longer values are cut with an ellipsis
// when painted.
constexpr int currentMaxWidth = 220;
constexpr int padding = 12;
constexpr int glyphSize = 18;
} // namespace

DetailTechDropdown::DetailTechDropdown(QString label, QString current, DetailGlyph glyph, QList<DropdownOption> options,
                                       QString selectedValue, std::function<void(const QString &)> onChanged,
                                       QWidget *parent)
    : QAbstractButton(parent), m_label(std::move(label)), m_current(std::move(current)), m_glyph(glyph),
      m_options(std::move(options)), m_selected(std::move(selectedValue)), m_onChanged(std::move(onChanged)),
      m_hover(new DetailHoverFade(this))
{
    // The body reads the members because the parameters have already been moved from.
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // English in both languages, as the chooser has always said it.
    setToolTip(m_label + u" options"_qs);
    setAccessibleName(shownText());
    connect(this, &QAbstractButton::clicked, this, [this] {
        QPointer<DetailTechDropdown> self(this);
        QMenu *menu = buildMenu(this);
        // Blocks until the menu closes and gives null when it is dismissed. The menu opens 4 px
        // below the button's lower left corner.
        QAction *chosen = menu->exec(mapToGlobal(QPoint(0, height() + 4)));
        // The value and the enabled state are copied out first, since the actions belong to the
        // menu and go with it. Picking the option that is already checked still calls the
        // callback.
        const QString value = chosen ? chosen->data().toString() : QString();
        const bool pick = chosen && chosen->isEnabled();
        delete menu;
        if (self && pick && m_onChanged)
            m_onChanged(value);
    });
}

QMenu *DetailTechDropdown::buildMenu(QWidget *parent) const
{
    auto *menu = new QMenu(parent);
    if (m_options.isEmpty()) {
        // Disabled, so that an empty list still opens a menu but offers nothing to pick.
        QAction *none = menu->addAction(u"No options"_qs);
        none->setData(QString());
        none->setEnabled(false);
        return menu;
    }
    for (const DropdownOption &o : m_options) {
        QAction *a = menu->addAction(o.label);
        a->setData(o.value);
        a->setCheckable(true);
        // The actions are in no exclusive group: options sharing the selected value are all
        // checked, and an unknown value checks none.
        a->setChecked(o.value == m_selected);
    }
    return menu;
}

QSize DetailTechDropdown::sizeHint() const
{
    const QFontMetrics fm(font());
    const QFont bold = [this] {
        QFont f = font();
        f.setBold(true);
        return f;
    }();
    const int label = QFontMetrics(bold).horizontalAdvance(m_label + u": "_qs);
    const int current = std::min(currentMaxWidth, fm.horizontalAdvance(m_current));
    // With a 60 px label and a 300 px value this is 12 + 18 + 8 + 60 + 220 + 4 + 8 + 16 + 12 =
    // 358.
    return {padding + glyphSize + 8 + label + current + 4 + 8 + 16 + padding, 40};
}

void DetailTechDropdown::changeEvent(QEvent *event)
{
    // The theme's font arrives after construction; the row must measure with it.
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QAbstractButton::changeEvent(event);
}

void DetailTechDropdown::enterEvent(QEnterEvent *event)
{
    // The fade feeds the border and fill colours that paintEvent mixes.
    m_hover->setHovered(true);
    QAbstractButton::enterEvent(event);
}

void DetailTechDropdown::leaveEvent(QEvent *event)
{
    m_hover->setHovered(false);
    QAbstractButton::leaveEvent(event);
}

void DetailTechDropdown::paintEvent(QPaintEvent *)
{
    const EpisodeDetailColors &c = EpisodeDetailColors::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(m_hover->mix(c.border, c.accent), 1));
    p.setBrush(m_hover->mix(c.surface, c.surfaceHover));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    double x = padding;
    const double mid = height() / 2.0;
    paintDetailGlyph(p, m_glyph, QRectF(x, mid - glyphSize / 2.0, glyphSize, glyphSize), c.textSecondary);
    x += glyphSize + 8;
    QFont bold = font();
    bold.setBold(true);
    p.setFont(bold);
    p.setPen(c.textSecondary);
    const QString label = m_label + u": "_qs;
    const int labelWidth = QFontMetrics(bold).horizontalAdvance(label);
    p.drawText(QRectF(x, 0, labelWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, label);
    x += labelWidth;
    p.setFont(font());
    p.setPen(c.textPrimary);
    // At the hinted width of 358 with a 60 px label, x is 98 here and the room is 224, the value's
    // 220 plus 4 spare. In a narrower button the value shrinks while the label keeps its width.
    const double room = std::min<double>(currentMaxWidth + 4, width() - x - 8 - 16 - padding);
    p.drawText(QRectF(x, 0, room, height()), Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(font()).elidedText(m_current, Qt::ElideRight, int(room)));
    paintDetailGlyph(p, DetailGlyph::arrowDown, QRectF(width() - padding - 16, mid - 8, 16, 16), c.textSecondary);
}

} // namespace tavimo
