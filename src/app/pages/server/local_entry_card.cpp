/*
 * Draws a whole-row button made of an icon, two texts and a chevron. The labels let the mouse
 * through, so hover, press and click all belong to the button underneath. event() calls
 * applyTheme() whenever the theme, parent, enabled state or visibility changes, which recolours
 * the labels, and paintEvent() draws the card and the hover or press tint behind them.
 */
#include "app/pages/server/local_entry_card.h"

#include "app/pages/server/template_card.h"

#include "ui/components/material_icons.h"
#include "ui/components/style_colors.h"
#include "ui/inherited_scope.h"
#include "ui/theme_scope.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace tavimo {

namespace {

constexpr int iconSide = 28;
constexpr int rowHeight = 72;

// Without the mouse attribute a label would take the hover and press meant for the card. Plain
// text keeps markup characters from being interpreted.
QLabel *passiveLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// Changes a copy of the label's palette, so its other colours stay as they were.
void setInk(QLabel *label, const QColor &color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

} // namespace

LocalEntryCard::LocalEntryCard(QWidget *parent) : QAbstractButton(parent)
{
    setObjectName(u"localEntry"_qs);
    // paintEvent() does not draw this text, since the labels show it; it gives the button itself a
    // text that accessibility tools can read.
    setText(title.toString() + u'\n' + subtitle.toString());
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 12, 10);
    row->setSpacing(14);
    m_icon = passiveLabel(QString(), this);
    m_icon->setObjectName(u"localEntryIcon"_qs);
    m_icon->setFixedSize(iconSide, iconSide);
    row->addWidget(m_icon);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = passiveLabel(title.toString(), this);
    m_title->setObjectName(u"localEntryTitle"_qs);
    m_subtitle = passiveLabel(subtitle.toString(), this);
    m_subtitle->setObjectName(u"localEntrySubtitle"_qs);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    row->addLayout(texts, 1);
    m_chevron = passiveLabel(QString(), this);
    m_chevron->setObjectName(u"localEntryChevron"_qs);
    row->addWidget(m_chevron);
    // Gives the labels fonts, colours and glyphs at once; event() repeats it when the card is
    // shown, as the theme found now may not be the final one.
    applyTheme();
}

// The width comes from the layout of the labels, while the height is held at 72, which the fixed
// vertical policy then enforces.
QSize LocalEntryCard::sizeHint() const
{
    return {QAbstractButton::sizeHint().width(), rowHeight};
}

bool LocalEntryCard::event(QEvent *event)
{
    if (event->type() == InheritedScope::changeEventType() || event->type() == QEvent::ParentChange) {
        applyTheme();
        update();
        // A theme change is fully handled here, but a parent change must still reach the base
        // class.
        if (event->type() != QEvent::ParentChange)
            return true;
    }
    // Built before the page joins the window, the card reads the theme it stands in once shown.
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::Show)
        applyTheme();
    // The tint in paintEvent() depends on underMouse(), so entering and leaving both need a
    // repaint.
    if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave)
        update();
    return QAbstractButton::event(event);
}

void LocalEntryCard::applyTheme()
{
    const AppTheme &theme = ThemeScope::of(this);
    const ColorScheme &c = theme.scheme;
    // A disabled card fades its inks to 38 percent, which is why event() also listens for
    // EnabledChange.
    const double ink = isEnabled() ? 1.0 : 0.38;
    QFont titleFont = theme.font(theme.text.titleMedium.withWeight(700));
    m_title->setFont(titleFont);
    m_subtitle->setFont(theme.font(theme.text.bodySmall));
    setInk(m_title, withOpacity(c.onSurface, ink));
    setInk(m_subtitle, withOpacity(c.onSurfaceVariant, ink));
    setInk(m_icon, withOpacity(c.primary, ink));
    setInk(m_chevron, withOpacity(c.onSurfaceVariant, ink));
    // Set again on each theme change, after the inks, so the glyphs are made with the label's new
    // colour in place.
    MaterialIcons::set(m_icon, u"folder", iconSide);
    MaterialIcons::set(m_chevron, u"chevron_right", MaterialIcons::large);
}

void LocalEntryCard::paintEvent(QPaintEvent *)
{
    const AppTheme &theme = ThemeScope::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintTemplateCard(p, QRectF(rect()), theme);
    const RoundedShape &shape = theme.cardShape;
    // Pulls the tint in by half the outline's width, so an outline of 2 moves each edge in by 1;
    // without an outline the tint fills the card.
    const double inset = shape.side ? shape.side->width / 2 : 0;
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    // A press outranks hover and focus: 0.12 against 0.08. A disabled card gets no tint, even
    // under the mouse.
    if (isEnabled() && (underMouse() || isDown() || hasFocus())) {
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(theme.scheme.onSurface, isDown() ? 0.12 : 0.08));
        p.drawRoundedRect(box, shape.radius, shape.radius);
    }
}

} // namespace tavimo
