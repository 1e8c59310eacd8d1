/*
 * Lays out a titled surface with a wrapping row of link buttons and passes a clicked address to
 * the callback it was given. The buttons paint themselves, with an icon or a letter in its place,
 * and take their live or muted look from whether their link has an address. The section only
 * builds and connects them; opening the address is left to the callback.
 */
#include "app/desktop_ui/pages/detail/detail_external_links_section.h"

#include "app/desktop_ui/pages/detail/detail_hover_fade.h"
#include "app/desktop_ui/pages/detail/detail_section_surface.h"
#include "app/desktop_ui/pages/detail/episode_detail_colors.h"
#include "ui/components/flow_layout.h"

#include <QAbstractButton>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tavimo {

namespace {

constexpr int hoverFadeMs = 120;

// An icon and label button that is enabled only when its link has an address. Its size hint and
// its painting share the same fixed offsets, so a change to one must be made in the other.
class LinkButton : public QAbstractButton
{
public:
    LinkButton(const DetailExternalLink &link, QWidget *parent)
        : QAbstractButton(parent), m_hover(new DetailHoverFade(this, hoverFadeMs))
    {
        setText(link.label);
        setObjectName(u"externalLink:"_qs + link.label);
        setEnabled(!link.url.isEmpty());
        // Reads the enabled state, so it has to follow setEnabled().
        setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
        setAttribute(Qt::WA_Hover);
        const QString asset = link.iconAsset.trimmed();
        // The asset path is looked up in the Qt resources. If loading fails the image stays null,
        // and paintEvent() draws the letter instead.
        if (!asset.isEmpty())
            m_icon.load(u":/"_qs + asset);
        const QString label = link.label.trimmed();
        // "IMDb" gives "I"; a blank label gives "?".
        m_letter = label.isEmpty() ? u"?"_qs : label.left(1).toUpper();
        QFont f = font();
        f.setPixelSize(13);
        f.setWeight(QFont::DemiBold);
        setFont(f);
    }

    QSize sizeHint() const override
    {
        // Left margin, icon, gap, text and right margin: a text 40 wide makes 14 + 16 + 8 + 40 +
        // 14 = 92. The height takes the taller of icon and font plus 18, so a font height of 17
        // gives 35.
        return {14 + 16 + 8 + fontMetrics().horizontalAdvance(text()) + 14, std::max(16, fontMetrics().height()) + 18};
    }

protected:
    void enterEvent(QEnterEvent *e) override
    {
        QAbstractButton::enterEvent(e);
        m_hover->setHovered(true);
    }
    void leaveEvent(QEvent *e) override
    {
        QAbstractButton::leaveEvent(e);
        m_hover->setHovered(false);
    }

    void paintEvent(QPaintEvent *) override
    {
        const EpisodeDetailColors &c = EpisodeDetailColors::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const bool live = isEnabled();
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        // A disabled button skips the hover mix and keeps its plain colours under the pointer.
        p.fillPath(shape, live ? m_hover->mix(c.surface, c.surfaceHover) : c.surface);
        p.setPen(QPen(live ? m_hover->mix(c.border, c.borderHover) : c.border, 1));
        p.drawPath(shape);
        const QRectF icon(14, (height() - 16) / 2.0, 16, 16);
        QPainterPath iconShape;
        iconShape.addRoundedRect(icon, 4, 4);
        if (!m_icon.isNull()) {
            // Save and restore confine the rounded clip to the icon; otherwise the label below
            // would be clipped away as well.
            p.save();
            p.setClipPath(iconShape);
            p.drawImage(icon, m_icon);
            p.restore();
        } else {
            p.fillPath(iconShape, c.linkIconFallbackFill);
            QFont f = font();
            f.setPixelSize(9);
            f.setWeight(QFont::Bold);
            p.setFont(f);
            p.setPen(c.linkIconFallbackText);
            p.drawText(icon, Qt::AlignCenter | Qt::TextSingleLine, m_letter);
        }
        // Sets the button's font again, because the letter fallback leaves the painter at 9 pixels
        // bold.
        p.setFont(font());
        p.setPen(live ? c.textSecondary : c.textMuted);
        // The text starts at 38, the sum of margin 14, icon 16 and gap 8, and ends 14 before the
        // right edge.
        p.drawText(QRectF(38, 0, width() - 38 - 14, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    DetailHoverFade *m_hover;
    QImage m_icon;
    QString m_letter;
};

} // namespace

DetailExternalLinksSection::DetailExternalLinksSection(const QList<DetailExternalLink> &links,
                                                       DesktopUiLanguage language,
                                                       std::function<void(const QString &)> onOpenLink,
                                                       QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"externalLinksSection"_qs);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *surface = new DetailSectionSurface(DetailSectionSurface::Fill::plain, this);
    outer->addWidget(surface);
    auto *column = new QVBoxLayout(surface);
    column->setContentsMargins(20, 18, 20, 20);
    column->setSpacing(12);
    auto *title = new QLabel(DesktopUiLanguageX::pick(language, u"External Links"_qs, u"外部链接"_qs), surface);
    QFont f = title->font();
    f.setPixelSize(16);
    f.setWeight(QFont::Bold);
    title->setFont(f);
    QPalette pal = title->palette();
    // The title colour is read once, at construction, while the buttons look up their colours on
    // each paint.
    pal.setColor(QPalette::WindowText, EpisodeDetailColors::of(parent).textPrimary);
    title->setPalette(pal);
    column->addWidget(title);
    auto *flow = new QWidget(surface);
    auto *wrap = new FlowLayout(10, 10, flow);
    for (const DetailExternalLink &link : links) {
        auto *button = new LinkButton(link, flow);
        // The address is copied for the lambda, since the link is only a reference into the
        // caller's list and a click can come long after that list is gone.
        const QString url = link.url;
        // A link without an address gets no connection, in line with its button being disabled.
        if (!url.isEmpty())
            connect(button, &QAbstractButton::clicked, this, [onOpenLink, url] {
                // An empty callback would throw when called, so the click is then ignored.
                if (onOpenLink)
                    onOpenLink(url);
            });
        wrap->addWidget(button);
        // The buttons are kept in the order of the links.
        m_buttons << button;
    }
    column->addWidget(flow);
}

} // namespace tavimo
