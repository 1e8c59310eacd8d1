/*
 * Keeps the full text apart from what QLabel paints, which is the elided lines joined by newlines.
 * A change of text, width or font leads to refresh(), which breaks the lines again. The height
 * given to the layout comes from the same lines(), so both agree on the line count.
 */
#include "ui/components/clamped_label.h"

#include "ui/components/text_lines.h"

#include <QEvent>

namespace tavimo {

ClampedLabel::ClampedLabel(QString text, int maxLines, QWidget *parent)
    : QLabel(parent), m_text(std::move(text)), m_maxLines(std::max(1, maxLines))
{
    setTextFormat(Qt::PlainText);
    // The breaks are already in the text set by refresh(), so QLabel must not wrap it a second
    // time.
    setWordWrap(false);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    refresh();
}

void ClampedLabel::setFullText(QString text)
{
    if (text == m_text)
        return;
    m_text = std::move(text);
    refresh();
    updateGeometry();
}

QStringList ClampedLabel::lines(int width) const
{
    const QMargins m = contentsMargins();
    return elidedLines(m_text, font(), std::max(1, width - m.left() - m.right()), m_maxLines);
}

int ClampedLabel::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    // No lines still count as one, so an empty label keeps the height of a line.
    const int count = std::max<int>(1, int(lines(width).size()));
    return count * fontMetrics().lineSpacing() + m.top() + m.bottom();
}

QSize ClampedLabel::sizeHint() const
{
    const QMargins m = contentsMargins();
    const int width = fontMetrics().horizontalAdvance(m_text) + m.left() + m.right() + 2;
    return {width, heightForWidth(width)};
}

QSize ClampedLabel::minimumSizeHint() const
{
    const QMargins m = contentsMargins();
    return {20, fontMetrics().lineSpacing() + m.top() + m.bottom()};
}

void ClampedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    refresh();
}

void ClampedLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        refresh();
        updateGeometry();
    }
}

void ClampedLabel::refresh()
{
    // Before the first layout the width is unknown: show the text whole so the hint is sane.
    const QString shown = width() > 1 ? lines(width()).join(u'\n') : m_text;
    // Unchanged lines skip setText(), which could ask for another layout pass from within a
    // resize.
    if (shown != text())
        QLabel::setText(shown);
}

} // namespace tavimo
