/*
 * Paints a header with two looks that cross-fade as it shrinks: the expanded portrait, name and
 * biography, and a slim bar with the title. setShrinkOffset stores the scroll distance and sets
 * the height; paintEvent then derives both opacities from that one number through progress.
 * setContent supplies the texts and the picture address and may be called often, since the picture
 * is requested again just for a new address. The back button is a real child widget and stays put
 * throughout.
 */
#include "app/desktop_ui/pages/person/desktop_person_header.h"

#include "app/desktop_ui/pages/detail/detail_framed_button.h"
#include "app/desktop_ui/pages/detail/detail_painting.h"
#include "app/desktop_ui/pages/detail/episode_detail_colors.h"

#include <QEasingCurve>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QToolButton>

#include <algorithm>

namespace tavimo {

namespace {

// Wraps text into at most maxLines, the last one cut with an ellipsis; returns the height used.
double drawWrapped(QPainter &p, const QRectF &rect, const QString &text, const QFont &font, int maxLines)
{
    const QFontMetricsF fm(font);
    QTextLayout layout(text, font);
    layout.beginLayout();
    // Line ranges are collected first, because whether the last shown line needs an ellipsis
    // depends on how many lines there are in total.
    QList<QPair<int, int>> lines;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(rect.width());
        lines.append({line.textStart(), line.textLength()});
    }
    layout.endLayout();
    p.setFont(font);
    double y = rect.top();
    const int shown = std::min<int>(maxLines, lines.size());
    for (int i = 0; i < shown; ++i) {
        QString part = text.mid(lines[i].first, lines[i].second);
        // Elides everything left from this line's start, not just the line itself, which would fit
        // the width and so show no ellipsis.
        if (i == shown - 1 && shown < lines.size())
            part = fm.elidedText(text.mid(lines[i].first), Qt::ElideRight, rect.width());
        p.drawText(QPointF(rect.left(), y + fm.ascent()), part.trimmed());
        y += fm.lineSpacing();
    }
    return y - rect.top();
}

class BackButton : public DetailFramedButton
{
public:
    using DetailFramedButton::DetailFramedButton;

protected:
    void paintGlyph(QPainter &p, const EpisodeDetailColors &c) override
    {
        p.setPen(QPen(c.textPrimary, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPointF m = QRectF(rect()).center();
        p.drawLine(m + QPointF(-7, 0), m + QPointF(7, 0));
        p.drawPolyline(QPolygonF{m + QPointF(-1, -6), m + QPointF(-7, 0), m + QPointF(-1, 6)});
    }
};

} // namespace

// Maps 0 to 244 pixels onto 0 to 1, fast at first: at 122 the linear share is 0.5 and the eased
// one 1 - 0.5³ = 0.875.
double DesktopPersonHeader::progress(double shrinkOffset)
{
    return QEasingCurve(QEasingCurve::OutCubic).valueForProgress(std::clamp(shrinkOffset / collapseDistance, 0.0, 1.0));
}

// The factor 1.15 ends the fade early: at offset 122, 1 - 1.15 × 0.875 is just below 0, so the
// content is gone halfway.
double DesktopPersonHeader::contentOpacity(double shrinkOffset)
{
    return std::clamp(1 - 1.15 * progress(shrinkOffset), 0.0, 1.0);
}

// Stays 0 until progress passes 0.35, then climbs to 1. At offset 61 progress is about 0.58,
// giving the title 0.35 and the content 0.34.
double DesktopPersonHeader::titleOpacity(double shrinkOffset)
{
    return std::clamp((progress(shrinkOffset) - 0.35) / 0.65, 0.0, 1.0);
}

DesktopPersonHeader::DesktopPersonHeader(DesktopUiLanguage language, std::function<void()> onBack, QWidget *parent)
    : QWidget(parent), m_language(language), m_back(new BackButton(this)), m_portrait(this)
{
    setObjectName(u"personHeader"_qs);
    m_back->setObjectName(u"personBack"_qs);
    m_back->setToolTip(DesktopUiLanguageX::pick(language, u"Back"_qs, u"返回"_qs));
    m_back->setCursor(Qt::PointingHandCursor);
    m_back->setFixedSize(40, 40);
    // Centred in the collapsed bar, (76 - 40) / 2 = 18 from the top, so it needs no move while the
    // header shrinks.
    m_back->move(24, (minExtent - 40) / 2);
    connect(m_back, &QToolButton::clicked, this, [onBack] {
        if (onBack)
            onBack();
    });
}

void DesktopPersonHeader::setContent(const QString &title, const QString &biography, const QString &portraitUrl)
{
    m_title = title;
    m_biography = biography;
    // The page calls this on each rebuild; without the comparison every model change would request
    // the portrait again. A blank address clears it.
    if (portraitUrl != m_portraitUrl) {
        m_portraitUrl = portraitUrl;
        if (portraitUrl.trimmed().isEmpty())
            m_portrait.setUrl(std::nullopt);
        else
            m_portrait.setUrl(portraitUrl.trimmed());
    }
    update();
}

QString DesktopPersonHeader::biographyText() const
{
    return m_biography.trimmed().isEmpty()
               ? DesktopUiLanguageX::pick(m_language, u"No biography available."_qs, u"暂无简介。"_qs)
               : m_biography;
}

void DesktopPersonHeader::setShrinkOffset(double shrinkOffset)
{
    m_shrink = std::max(0.0, shrinkOffset);
    // Offset 100 gives height 220; from 244 on the height stays 76. The stored offset itself has
    // no upper limit, as progress clamps it.
    setFixedHeight(std::max(minExtent, int(maxExtent - m_shrink)));
    update();
}

void DesktopPersonHeader::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    update();
}

void DesktopPersonHeader::paintEvent(QPaintEvent *)
{
    const EpisodeDetailColors &c = EpisodeDetailColors::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setClipRect(rect());
    const double t = progress(m_shrink);
    // The gradient spans the full 320 whatever the current height, so its colours do not slide
    // during the collapse.
    QLinearGradient g(QPointF(0, 0), QPointF(width(), maxExtent));
    g.setColorAt(0, c.surfaceTint);
    g.setColorAt(1, c.pageBackground);
    p.fillRect(rect(), g);
    QColor veil = c.pageBackground;
    veil.setAlphaF(0.55 * t);
    p.fillRect(rect(), veil);

    const double contentAlpha = contentOpacity(m_shrink);
    if (contentAlpha > 0) {
        p.save();
        p.setOpacity(contentAlpha);
        // Laid out for the expanded height, so nothing rewraps while scrolling; the clip cuts off
        // whatever lies below the header. The side-by-side form starts at a header width of 820 +
        // 56 = 876.
        const QRectF area(28, minExtent, width() - 56, maxExtent - minExtent);
        const bool beside = portraitBeside(int(area.width()));
        const QSizeF portrait = beside ? QSizeF(186, 279) : QSizeF(158, 237);
        const QRectF box(area.left(), area.top(), portrait.width(), portrait.height());
        QPainterPath shape;
        shape.addRoundedRect(box, 12, 12);
        QColor shadow = c.shadow;
        p.fillPath(shape.translated(0, 4), shadow);
        p.save();
        p.setClipPath(shape, Qt::IntersectClip);
        if (m_portrait.state() == CoverPicture::State::Loaded)
            detail_painting::drawCoverFilling(p, m_portrait.image(), box);
        else if (m_portrait.state() != CoverPicture::State::Loading)
            detail_painting::drawAvatarFallback(p, box, m_title, c);
        // Lifts the rounded clip before the border is drawn, as it would cut away the outer half
        // of the line.
        p.restore();
        p.setPen(QPen(c.border, 1));
        p.drawPath(shape);

        QFont nameFont = font();
        nameFont.setPixelSize(30);
        nameFont.setWeight(QFont::Bold);
        QFont bioFont = font();
        bioFont.setPixelSize(14);
        // drawWrapped reads just the left, top and width of this rectangle; the line limits bound
        // the text, not the heights.
        const QRectF text = beside ? QRectF(box.right() + 28, box.top() + 8, area.right() - box.right() - 28,
                                            box.height())
                                   : QRectF(area.left(), box.bottom() + 14, area.width(), 400);
        p.setPen(c.textPrimary);
        const double used = drawWrapped(p, text, m_title, nameFont, 2);
        p.setPen(c.textBody);
        // Starts 12 below the height the name really used, so a one-line name pulls the biography
        // up.
        drawWrapped(p, text.adjusted(0, used + 12, 0, 0), biographyText(), bioFont, beside ? 6 : 5);
        p.restore();
    }

    const double titleAlpha = titleOpacity(m_shrink);
    if (titleAlpha > 0) {
        p.setOpacity(titleAlpha);
        QFont f = font();
        f.setPixelSize(18);
        f.setWeight(QFont::Bold);
        p.setFont(f);
        p.setPen(c.textPrimary);
        // Starts at 80, 16 past the back button's right edge at 64, and leaves 24 free on the
        // right.
        const QRectF bar(80, 0, width() - 104, minExtent);
        p.drawText(bar, Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetrics(f).elidedText(m_title, Qt::ElideRight, int(bar.width())));
    }
}

} // namespace tavimo
