#include "ui/kit_style.h"

#include "ui/components/kit_button_look.h"
#include "ui/components/material_icons.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStyleOptionSlider>

#include <algorithm>
#include <tuple>

namespace tavimo {

namespace {

constexpr int iconGap = 8;
constexpr int minimumWidth = 64;
constexpr int menuIndicatorGap = 8;

using Kind = KitButtonLook::Kind;

// Whether the page made the button its default; in a dialog the default moves with the focus
// later, so it is read when the button is first shown.
constexpr char mainActionProperty[] = "kitMainAction";

const QStyleOptionButton *pushButtonOption(const QStyleOption *option, const QWidget *widget)
{
    if (!qobject_cast<const QPushButton *>(widget))
        return nullptr;
    return qstyleoption_cast<const QStyleOptionButton *>(option);
}

Kind kindOf(const QStyleOptionButton &option, const QWidget *button)
{
    if (option.state & QStyle::State_On)
        return Kind::Filled;
    // In a button box the default moves with the focus; the role says which button accepts.
    if (auto *box = qobject_cast<const QDialogButtonBox *>(button->parentWidget())) {
        switch (box->buttonRole(const_cast<QAbstractButton *>(static_cast<const QAbstractButton *>(button)))) {
        case QDialogButtonBox::AcceptRole:
        case QDialogButtonBox::YesRole:
        case QDialogButtonBox::ApplyRole:
            return Kind::Filled;
        default:
            return Kind::Outlined;
        }
    }
    if (option.features & QStyleOptionButton::Flat)
        return Kind::Text;
    if (button->property(mainActionProperty).toBool() ||
        ((option.features & QStyleOptionButton::DefaultButton) && !(option.features & QStyleOptionButton::AutoDefaultButton)))
        return Kind::Filled;
    return Kind::Outlined;
}

KitButtonLook lookOf(const QStyleOptionButton &option, const QWidget *button)
{
    const Kind kind = kindOf(option, button);
    const bool lightTheme = option.palette.color(QPalette::Active, QPalette::Window).lightnessF() > 0.5;
    const bool lightLabel = option.palette.color(QPalette::Active, QPalette::ButtonText).lightnessF() > 0.6;
    if (lightTheme && lightLabel)
        return KitButtonLook(KitButtonLook::schemeFor(button, true), kind);
    return KitButtonLook::fromPalette(option.palette, kind);
}

QSize iconSizeOf(const QStyleOptionButton &option)
{
    return option.icon.isNull() ? QSize() : option.iconSize;
}

int textWidth(const QStyleOptionButton &option, const QFont &font)
{
    return option.text.isEmpty() ? 0 : QFontMetrics(KitButtonLook::labelFont(font)).size(Qt::TextShowMnemonic, option.text).width();
}

QColor mixed(const QColor &base, const QColor &toward, double amount)
{
    const auto mix = [amount](double a, double b) { return a + (b - a) * amount; };
    return QColor::fromRgbF(float(mix(base.redF(), toward.redF())), float(mix(base.greenF(), toward.greenF())),
                            float(mix(base.blueF(), toward.blueF())));
}

void paintScrollBar(const QStyle &style, const QStyleOptionSlider &bar, QPainter &painter, const QWidget *widget)
{
    const QColor window = bar.palette.color(QPalette::Window);
    const QColor text = bar.palette.color(QPalette::WindowText);
    const bool enabled = bar.state & QStyle::State_Enabled;
    // Opaque colours only: an opaque fill of a whole-pixel rectangle is written straight into the
    // frame.
    painter.fillRect(bar.rect, mixed(window, text, 0.05));
    const QRect handle = style.subControlRect(QStyle::CC_ScrollBar, &bar, QStyle::SC_ScrollBarSlider, widget);
    if (enabled && handle.isValid()) {
        const bool active = bar.activeSubControls & QStyle::SC_ScrollBarSlider;
        const bool pressed = active && (bar.state & QStyle::State_Sunken);
        const double weight = pressed ? 0.6 : active && (bar.state & QStyle::State_MouseOver) ? 0.5 : 0.38;
        const bool vertical = bar.orientation == Qt::Vertical;
        const QRectF shape = QRectF(handle).adjusted(vertical ? 3 : 1, vertical ? 1 : 3, vertical ? -3 : -1,
                                                     vertical ? -1 : -3);
        const double radius = std::min(shape.width(), shape.height()) / 2;
        const QColor ink = mixed(window, text, weight);
        // A long handle is a plain fill between two small rounded caps.
        const QRectF middle = vertical ? shape.adjusted(0, radius, 0, -radius) : shape.adjusted(radius, 0, -radius, 0);
        if (middle.width() > 0 && middle.height() > 0)
            painter.fillRect(middle.toRect(), ink);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink);
        const QSizeF cap(2 * radius, 2 * radius);
        painter.drawRoundedRect(QRectF(shape.topLeft(), cap), radius, radius);
        painter.drawRoundedRect(QRectF(shape.bottomRight() - QPointF(cap.width(), cap.height()), cap), radius, radius);
        painter.restore();
    }
    // The step buttons: an arrow each, in the text's colour, faint when the bar cannot move that way.
    for (const auto [part, arrow, atEnd] :
         {std::tuple{QStyle::SC_ScrollBarSubLine,
                     bar.orientation == Qt::Vertical ? QStyle::PE_IndicatorArrowUp : QStyle::PE_IndicatorArrowLeft,
                     bar.sliderValue <= bar.minimum},
          std::tuple{QStyle::SC_ScrollBarAddLine,
                     bar.orientation == Qt::Vertical ? QStyle::PE_IndicatorArrowDown : QStyle::PE_IndicatorArrowRight,
                     bar.sliderValue >= bar.maximum}}) {
        const QRect rect = style.subControlRect(QStyle::CC_ScrollBar, &bar, part, widget);
        if (!rect.isValid())
            continue;
        QStyleOption glyph;
        if (widget)
            glyph.initFrom(widget);
        glyph.rect = rect.adjusted(3, 3, -3, -3);
        glyph.palette = bar.palette;
        glyph.state = enabled && !atEnd ? QStyle::State_Enabled : QStyle::State_None;
        const QColor ink = mixed(window, text, enabled && !atEnd ? 0.7 : 0.3);
        glyph.palette.setColor(QPalette::ButtonText, ink);
        glyph.palette.setColor(QPalette::WindowText, ink);
        style.drawPrimitive(arrow, &glyph, &painter, widget);
    }
}

} // namespace

KitStyle::KitStyle() : QProxyStyle(QStringLiteral("Fusion")) {}

void KitStyle::install()
{
    if (!qobject_cast<KitStyle *>(QApplication::style()))
        QApplication::setStyle(new KitStyle);
}

void KitStyle::polish(QWidget *widget)
{
    QProxyStyle::polish(widget);
    if (!qobject_cast<QPushButton *>(widget))
        return;
    widget->setAttribute(Qt::WA_Hover);
    if (!widget->property(mainActionProperty).isValid())
        widget->setProperty(mainActionProperty, static_cast<QPushButton *>(widget)->isDefault());
    if (!widget->testAttribute(Qt::WA_SetCursor))
        widget->setCursor(Qt::PointingHandCursor);
}

void KitStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                           const QWidget *widget) const
{
    const QStyleOptionButton *button = pushButtonOption(option, widget);
    if (!button || (element != CE_PushButton && element != CE_PushButtonBevel && element != CE_PushButtonLabel)) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    const KitButtonLook look = lookOf(*button, widget);
    const bool enabled = button->state & State_Enabled;
    const bool hasMenu = button->features & QStyleOptionButton::HasMenu;
    const int indicator = hasMenu ? proxy()->pixelMetric(PM_MenuButtonIndicator, button, widget) : 0;
    switch (element) {
    case CE_PushButton: {
        proxy()->drawControl(CE_PushButtonBevel, button, painter, widget);
        QStyleOptionButton label = *button;
        label.rect = proxy()->subElementRect(SE_PushButtonContents, button, widget);
        proxy()->drawControl(CE_PushButtonLabel, &label, painter, widget);
        return;
    }
    case CE_PushButtonBevel: {
        // The ring drawn here is the focus frame; the toolkit's own is left out.
        look.paintFrame(*painter, QRectF(button->rect),
                        {enabled, bool(button->state & State_MouseOver), bool(button->state & State_Sunken),
                         bool(button->state & State_HasFocus)});
        if (hasMenu) {
            QStyleOptionButton arrow = *button;
            arrow.rect = QRect(button->rect.right() - indicator - menuIndicatorGap,
                               button->rect.center().y() - indicator / 2, indicator, indicator);
            arrow.palette.setColor(QPalette::ButtonText, look.label());
            arrow.palette.setColor(QPalette::WindowText, look.label());
            proxy()->drawPrimitive(PE_IndicatorArrowDown, &arrow, painter, widget);
        }
        return;
    }
    default: {
        painter->save();
        if (!enabled)
            painter->setOpacity(painter->opacity() * KitButtonLook::disabledOpacity);
        const QFont font = KitButtonLook::labelFont(painter->font());
        painter->setFont(font);
        QRect room = button->rect;
        if (hasMenu)
            room.setRight(room.right() - indicator - menuIndicatorGap);
        const QSize icon = iconSizeOf(*button);
        const int text = textWidth(*button, font);
        const int gap = icon.isValid() && text > 0 ? iconGap : 0;
        const int width = (icon.isValid() ? icon.width() : 0) + gap + text;
        int left = room.left() + std::max(0, (room.width() - width) / 2);
        if (icon.isValid()) {
            const QRect at(left, room.center().y() - icon.height() / 2 + 1, icon.width(), icon.height());
            // The kit's glyphs take the label's colour; other pictures keep theirs.
            if (const QString glyph = MaterialIcons::nameOf(widget); !glyph.isEmpty())
                MaterialIcons::paint(*painter, glyph, at, look.label());
            else
                button->icon.paint(painter, at, Qt::AlignCenter, enabled ? QIcon::Normal : QIcon::Disabled,
                                   button->state & State_On ? QIcon::On : QIcon::Off);
            left += icon.width() + gap;
        }
        if (text > 0) {
            int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic;
            if (!proxy()->styleHint(SH_UnderlineShortcut, button, widget))
                flags |= Qt::TextHideMnemonic;
            painter->setPen(look.label());
            painter->drawText(QRect(left, room.top(), room.right() - left + 1, room.height()), flags, button->text);
        }
        painter->restore();
        return;
    }
    }
}

void KitStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                                  const QWidget *widget) const
{
    const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option);
    if (control == CC_ScrollBar && bar) {
        paintScrollBar(*proxy(), *bar, *painter, widget);
        return;
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

QSize KitStyle::sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &contentsSize,
                                 const QWidget *widget) const
{
    const QStyleOptionButton *button = type == CT_PushButton ? pushButtonOption(option, widget) : nullptr;
    if (!button)
        return QProxyStyle::sizeFromContents(type, option, contentsSize, widget);
    const Kind kind = kindOf(*button, widget);
    const QSize icon = iconSizeOf(*button);
    const int text = textWidth(*button, widget->font());
    int width = (icon.isValid() ? icon.width() : 0) + (icon.isValid() && text > 0 ? iconGap : 0) + text +
                2 * KitButtonLook::padding(kind);
    if (button->features & QStyleOptionButton::HasMenu)
        width += proxy()->pixelMetric(PM_MenuButtonIndicator, button, widget) + menuIndicatorGap;
    const int height = std::max(KitButtonLook::height, contentsSize.height() + 12);
    return {text > 0 ? std::max(width, minimumWidth) : std::max(width, height), height};
}

} // namespace tavimo
