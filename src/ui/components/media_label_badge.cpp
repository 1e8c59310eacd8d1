/*
 * Paints a short text centred in a themed badge box and sizes itself to that text. Measuring and
 * drawing both use the labelSmall style at weight 700, and a change of that style must be made in
 * both places or the text no longer fits its box. A new text forgets the kept look before the
 * layout and the repaint are asked for.
 */
#include "ui/components/media_label_badge.h"

#include "ui/components/badge_look.h"
#include "ui/components/box_decoration.h"
#include "ui/theme_scope.h"

#include <QPainter>

namespace tavimo {

MediaLabelBadge::MediaLabelBadge(QString text, QWidget *parent) : ThemedWidget(parent), m_text(std::move(text))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void MediaLabelBadge::setText(QString text)
{
    if (text == m_text)
        return;
    m_text = std::move(text);
    forgetLook();
    updateGeometry();
    update();
}

QSize MediaLabelBadge::sizeHint() const
{
    const AppTheme &theme = ThemeScope::of(this);
    const QFontMetricsF fm(theme.font(theme.text.labelSmall.withWeight(700)));
    // toSize rounds to the nearest pixel, so a width of 40.4 would become 40 and cut into the
    // text; the extra pixel on the right makes it 41.
    return QSizeF(fm.horizontalAdvance(m_text) + 2 * BadgeLook::horizontalInset,
                  fm.height() + 2 * BadgeLook::verticalInset)
        .toSize()
        .grownBy(QMargins(0, 0, 1, 0));
}

void MediaLabelBadge::paintEvent(QPaintEvent *)
{
    paintKept([this](QPainter &p) {
        const AppTheme &theme = ThemeScope::of(this);
        const BadgeLook look = BadgeLook::of(theme, BadgeLook::Kind::Label);
        BoxDecoration{look.background, std::nullopt, look.outline, BadgeLook::radius, {}}.paint(p, rect());
        p.setFont(theme.font(theme.text.labelSmall.withWeight(700)));
        p.setPen(look.text);
        p.drawText(rect(), Qt::AlignCenter, m_text);
    });
}

} // namespace tavimo
