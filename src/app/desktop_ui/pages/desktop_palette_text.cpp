/*
 * Measures and paints text with one font from textFont, and breaks lines with the same elidedLines
 * call in heightForWidth and paintEvent, so the height a layout reserves fits the lines drawn.
 */
#include "app/desktop_ui/pages/desktop_palette_text.h"

#include "ui/components/text_lines.h"
#include "ui/desktop_theme_extension.h"

#include <QPainter>

namespace tavimo {

DesktopPaletteText::DesktopPaletteText(QString text, int pixelSize, Role role, bool bold, Qt::Alignment align,
                                       int maxLines, QWidget *parent)
    : QWidget(parent), m_text(std::move(text)), m_pixelSize(pixelSize), m_role(role), m_bold(bold), m_align(align),
      m_maxLines(std::max(1, maxLines))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Only multi-line text trades width for height; a single line keeps the fixed height of
    // sizeHint.
    policy.setHeightForWidth(m_maxLines > 1);
    setSizePolicy(policy);
}

void DesktopPaletteText::setText(QString text)
{
    m_text = std::move(text);
    // A new text changes the width hint and perhaps the line count, so the layout is told as well
    // as the painter.
    updateGeometry();
    update();
}

QFont DesktopPaletteText::textFont() const
{
    QFont f = font();
    f.setPixelSize(m_pixelSize);
    f.setBold(m_bold);
    return f;
}

QSize DesktopPaletteText::sizeHint() const
{
    const QFontMetrics fm(textFont());
    return {fm.horizontalAdvance(m_text) + 2, fm.height()};
}

// The tiny width lets a layout squeeze the text, which paintEvent then elides.
QSize DesktopPaletteText::minimumSizeHint() const { return {10, QFontMetrics(textFont()).height()}; }

int DesktopPaletteText::heightForWidth(int width) const
{
    const QFont f = textFont();
    return int(elidedLines(m_text, f, width, m_maxLines).size()) * QFontMetrics(f).height();
}

void DesktopPaletteText::paintEvent(QPaintEvent *)
{
    const DesktopThemeExtension &palette = DesktopThemeExtension::of(this);
    QPainter p(this);
    const QFont f = textFont();
    p.setFont(f);
    p.setPen(m_role == Role::primary ? palette.textPrimary
                                     : m_role == Role::muted ? palette.textMuted : palette.textSecondary);
    const QStringList lines = elidedLines(m_text, f, width(), m_maxLines);
    const int lh = QFontMetrics(f).height();
    // Three lines of 20 px in a height of 100 start at y = 20; without AlignVCenter they start at
    // the top.
    int y = (m_align & Qt::AlignVCenter) ? (height() - lh * int(lines.size())) / 2 : 0;
    for (const QString &line : lines) {
        p.drawText(QRect(0, y, width(), lh), int(m_align & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter, line);
        y += lh;
    }
}

} // namespace tavimo
