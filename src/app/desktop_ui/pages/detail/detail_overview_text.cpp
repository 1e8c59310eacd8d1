/*
 * Shows a text in a wrapping label, cut to three lines until a toggle expands it. The full text
 * stays in m_text, while the label holds just the form worked out by visibleText for a given
 * width. Toggling, resizing and heightForWidth all go through that method, so the height offered
 * to the layout follows the same cut as the label.
 */
#include "app/desktop_ui/pages/detail/detail_overview_text.h"

#include "app/desktop_ui/pages/detail/detail_text_rules.h"
#include "app/desktop_ui/pages/detail/episode_detail_colors.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QTextLayout>
#include <QVBoxLayout>

namespace tavimo {

namespace {
constexpr int collapsedLines = 3;
} // namespace

DetailOverviewText::DetailOverviewText(QString text, QString moreText, QString collapseText, QWidget *parent)
    : QWidget(parent), m_text(std::move(text)), m_moreText(std::move(moreText)), m_collapseText(std::move(collapseText)),
      m_label(new QLabel(this)), m_toggle(new QPushButton(this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    m_label->setObjectName(u"detailOverview"_qs);
    // visibleText and heightForWidth measure plain characters; markup read by the label would make
    // its lines differ from theirs.
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    column->addWidget(m_label);
    m_toggle->setObjectName(u"detailOverviewToggle"_qs);
    m_toggle->setFlat(true);
    m_toggle->setCursor(Qt::PointingHandCursor);
    column->addWidget(m_toggle, 0, Qt::AlignLeft);
    // Set just once, because m_text does not change after construction.
    m_toggle->setVisible(hasToggle());
    connect(m_toggle, &QPushButton::clicked, this, [this] { setExpanded(!m_expanded); });
    refresh();
}

void DetailOverviewText::setExpanded(bool expanded)
{
    if (expanded == m_expanded)
        return;
    // The flag must change before refresh, which reads it; updateGeometry then makes the layout
    // ask for the new height.
    m_expanded = expanded;
    refresh();
    updateGeometry();
}

bool DetailOverviewText::hasToggle() const { return m_text.size() > detail_text::overviewToggleLength; }

QString DetailOverviewText::shownText() const { return m_label->text(); }

QString DetailOverviewText::visibleText(int width) const
{
    if (m_expanded || width <= 0)
        return m_text;
    // Lay the text out and cut it after the third line.
    QTextLayout layout(m_text, m_label->font());
    layout.beginLayout();
    int lines = 0, lastStart = 0, end = 0;
    bool more = false;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // A fourth valid line only proves that text is left over; it is not recorded, so lastStart
        // and end still mark the third.
        if (lines == collapsedLines) {
            more = true;
            break;
        }
        lastStart = line.textStart();
        end = line.textStart() + line.textLength();
        ++lines;
    }
    layout.endLayout();
    if (!more)
        return m_text;
    const QFontMetrics fm(m_label->font());
    // Only the third line is shortened, character by character, until it fits together with the
    // ellipsis. The lines before it stay as they were measured.
    QString last = m_text.mid(lastStart, end - lastStart).trimmed();
    while (!last.isEmpty() && fm.horizontalAdvance(last + u"…"_qs) > width)
        last.chop(1);
    return m_text.left(lastStart) + last + u"…"_qs;
}

void DetailOverviewText::refresh()
{
    const EpisodeDetailColors &c = EpisodeDetailColors::of(this);
    QPalette pal = m_label->palette();
    pal.setColor(QPalette::WindowText, c.textBody);
    m_label->setPalette(pal);
    QPalette tp = m_toggle->palette();
    tp.setColor(QPalette::ButtonText, c.accent);
    m_toggle->setPalette(tp);
    m_toggle->setStyleSheet(u"QPushButton { border: none; padding: 2px 0; color: %1; font-weight: 600; }"_qs.arg(
        c.accent.name(QColor::HexArgb)));
    m_toggle->setText(m_expanded ? m_collapseText : m_moreText);
    m_label->setText(visibleText(m_label->width()));
}

int DetailOverviewText::heightForWidth(int width) const
{
    const QFontMetrics fm(m_label->font());
    const QString text = visibleText(width);
    const int textHeight = fm.boundingRect(QRect(0, 0, std::max(1, width), 100000), Qt::TextWordWrap, text).height();
    // The 4 repeats the column's spacing from the constructor; the two must change together.
    return textHeight + (hasToggle() ? 4 + m_toggle->sizeHint().height() : 0);
}

void DetailOverviewText::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The column has no side margins, so this widget's width is also the label's.
    const QString text = visibleText(width());
    // Setting a text asks for a new layout, so an unchanged one is left alone.
    if (text != m_label->text())
        m_label->setText(text);
}

void DetailOverviewText::changeEvent(QEvent *event)
{
    // A new font moves the line breaks and a new palette the colours. refresh sets palettes on the
    // children alone, so it does not call itself back through here.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange)
        refresh();
    QWidget::changeEvent(event);
}

} // namespace tavimo
