/*
 * Shows an error message in a painted strip, with the text in a child label and the frame and icon
 * drawn behind it. The full message is kept apart from the label's text, so each resize or polish
 * can cut it anew to fit two lines.
 */
#include "app/desktop_ui/pages/detail/detail_error_banner.h"

#include "app/desktop_ui/pages/detail/detail_glyph.h"
#include "app/desktop_ui/pages/detail/episode_detail_colors.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace tavimo {

DetailErrorBanner::DetailErrorBanner(const QString &message, QWidget *parent)
    : QWidget(parent), m_message(message), m_text(new QLabel(this))
{
    setObjectName(u"detailErrorBanner"_qs);
    auto *row = new QHBoxLayout(this);
    // The left margin of 48 clears the painted icon, which spans 16 to 38.
    row->setContentsMargins(48, 12, 16, 12);
    m_text->setWordWrap(true);
    m_text->setTextFormat(Qt::PlainText);
    row->addWidget(m_text, 1);
    m_text->setText(message);
}

bool DetailErrorBanner::event(QEvent *e)
{
    if (e->type() == QEvent::Resize || e->type() == QEvent::Polish) {
        // Two lines at most, the rest elided.
        const QFontMetrics fm(m_text->font());
        // The floor of 40 keeps the measuring usable while the label has little or no width.
        const int width = std::max(40, m_text->width());
        // Starting from the full message lets cut text return when the strip widens.
        QString shown = m_message;
        if (fm.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, shown).height() > 2 * fm.lineSpacing()) {
            while (shown.size() > 1
                   && fm.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, shown + u"…"_qs).height()
                       > 2 * fm.lineSpacing())
                shown.chop(std::max<qsizetype>(1, shown.size() / 16));
            shown += u"…"_qs;
        }
        m_text->setText(shown);
        QPalette pal = m_text->palette();
        pal.setColor(QPalette::WindowText, EpisodeDetailColors::of(this).errorText);
        m_text->setPalette(pal);
    }
    return QWidget::event(e);
}

void DetailErrorBanner::paintEvent(QPaintEvent *)
{
    const EpisodeDetailColors &c = EpisodeDetailColors::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(c.errorBorder, 1));
    p.setBrush(c.errorFill);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    paintDetailGlyph(p, DetailGlyph::error, QRectF(16, height() / 2.0 - 11, 22, 22), c.errorIcon);
}

} // namespace tavimo
