/*
 * Draws and measures push buttons, line edits, drop-downs, indicators, menus and scroll bars on
 * top of Fusion, and passes the rest to that base style. Small helpers decide whether a widget is
 * one the kit handles; painting and measuring ask the same helpers, so a control is drawn with the
 * insets it was measured with. Colours come from the option's palette or from the theme around the
 * widget. Menus also carry state in dynamic properties: polishing prepares them, the event filter
 * captures a backdrop when they show, and the panel primitive paints over it.
 */
#include "ui/kit_style.h"

#include "ui/components/kit_button_look.h"
#include "ui/components/kit_field_look.h"
#include "ui/components/kit_indicator_look.h"
#include "ui/components/kit_menu_row_look.h"
#include "ui/components/material_icons.h"
#include "ui/components/box_decoration.h"
#include "ui/components/style_colors.h"
#include "ui/kit_popup_theme.h"
#include "ui/theme_scope.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionMenuItem>
#include <QStyleOptionSlider>

#include <algorithm>
#include <tuple>

namespace tavimo {

namespace {

// Between a button's icon and its text. Measuring and drawing both use it, so a change here moves
// the two together.
constexpr int iconGap = 8;
// The least width of a button with text; one without text is at least as wide as it is high
// instead.
constexpr int minimumWidth = 64;
// Keeps the arrow of a button with a menu off the right edge. sizeFromContents adds it to the
// width and the label's room gives it up again.
constexpr int menuIndicatorGap = 8;

using Kind = KitButtonLook::Kind;

// The line edit's own margins inside its contents rectangle, which the field's insets include.
constexpr int lineEditOwnHorizontal = 2;
constexpr int lineEditOwnVertical = 1;
// The drop-down's arrow and the room it leaves before the text.
constexpr int comboArrowWidth = 24;
constexpr int comboArrowGap = 4;
// A drop-down is a little lower than a text field: it sits in rows beside their titles.
constexpr int comboVerticalTrim = 2;

// A line edit that draws its own box: not the bare editor inside a spin box or a combo box.
const QLineEdit *framedLineEdit(const QStyleOption *option, const QWidget *widget)
{
    const auto *edit = qobject_cast<const QLineEdit *>(widget);
    const auto *frame = qstyleoption_cast<const QStyleOptionFrame *>(option);
    // A line edit with its frame switched off reports a line width of zero and stays with the base
    // style.
    if (!edit || !frame || frame->lineWidth <= 0)
        return nullptr;
    const QWidget *parent = edit->parentWidget();
    if (qobject_cast<const QAbstractSpinBox *>(parent) || qobject_cast<const QComboBox *>(parent))
        return nullptr;
    return edit;
}

// A drop-down the kit draws: a combo box that is not edited in place.
const QStyleOptionComboBox *kitCombo(const QStyleOption *option, const QWidget *widget)
{
    const auto *combo = qstyleoption_cast<const QStyleOptionComboBox *>(option);
    if (!combo || combo->editable || !qobject_cast<const QComboBox *>(widget))
        return nullptr;
    return combo;
}

const QStyleOptionMenuItem *kitMenuItem(const QStyleOption *option, const QWidget *widget)
{
    // Rows that another widget draws as menu items, as a combo box's list may, get null here and
    // keep the base look.
    return qobject_cast<const QMenu *>(widget) ? qstyleoption_cast<const QStyleOptionMenuItem *>(option) : nullptr;
}

constexpr auto mainActionProperty = KitStyle::mainActionProperty;
// Marks a menu already connected to aboutToShow, since a widget can be polished more than once.
constexpr char menuThemedProperty[] = "kitMenuThemed";
// What lay under a shown menu's edge, which its shadow darkens.
constexpr char menuBackdropProperty[] = "kitMenuBackdrop";

// A menu is a rounded panel of the theme's surface standing above the page: the window reaches
// beyond the panel by the room its shadow takes, and the rows stand a little inside the panel.
constexpr int menuShadowRoom = 10;
constexpr int menuInnerPadding = 6;
constexpr double menuLargestRadius = 12;

const QMenu *kitMenu(const QWidget *widget)
{
    return qobject_cast<const QMenu *>(widget);
}

// The fill comes from the palette, so a menu the page coloured keeps its colour, while radius,
// outline and shadow colour come from the theme. A card radius of 20 is cut to 12 here and one of
// 8 stays 8.
BoxDecoration menuPanelOf(const QWidget *menu, const QPalette &palette)
{
    const QWidget *origin = menu->parentWidget() ? menu->parentWidget() : menu;
    const AppTheme &theme = ThemeScope::of(origin);
    const bool dark = palette.color(QPalette::Window).lightnessF() < 0.5;
    BoxDecoration d;
    d.fill = palette.color(QPalette::Window);
    d.radius = std::min(theme.cardShape.radius, menuLargestRadius);
    d.outline = theme.cardShape.side;
    d.shadows = {{opacityPair(shadowColorOf(theme), 0.18, 0.45, dark), QPointF(0, 3), 9, 0}};
    return d;
}

// The widget is checked as well as the option, because check boxes and radio buttons also describe
// themselves with a QStyleOptionButton.
const QStyleOptionButton *pushButtonOption(const QStyleOption *option, const QWidget *widget)
{
    if (!qobject_cast<const QPushButton *>(widget))
        return nullptr;
    return qstyleoption_cast<const QStyleOptionButton *>(option);
}

// The first rule that applies wins: checked, then the role in a button box, then flat, then main
// action. A flat button in a button box is therefore still filled or outlined.
Kind kindOf(const QStyleOptionButton &option, const QWidget *button)
{
    if (option.state & QStyle::State_On)
        return Kind::Filled;
    // In a button box the default moves with the focus; the role says which button accepts.
    if (auto *box = qobject_cast<const QDialogButtonBox *>(button->parentWidget())) {
        // The static cast relies on the callers having gone through pushButtonOption, which proves
        // the widget to be a QPushButton.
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
    // The property was recorded when the button was polished, so the filled look stays put while
    // the default flag moves with the focus.
    if (button->property(mainActionProperty).toBool() ||
        ((option.features & QStyleOptionButton::DefaultButton) && !(option.features & QStyleOptionButton::AutoDefaultButton)))
        return Kind::Filled;
    return Kind::Outlined;
}

KitButtonLook lookOf(const QStyleOptionButton &option, const QWidget *button)
{
    const Kind kind = kindOf(option, button);
    // Reading the Active group keeps a disabled button on the same branch as an enabled one,
    // whatever its Disabled colours are.
    const bool lightTheme = option.palette.color(QPalette::Active, QPalette::Window).lightnessF() > 0.5;
    const bool lightLabel = option.palette.color(QPalette::Active, QPalette::ButtonText).lightnessF() > 0.6;
    // A light label on a light window, say lightness 0.9 on 0.95, means that the palette's two
    // colours do not belong together, so the look is built from schemeFor. A dark label of 0.1 on
    // the same window goes on to use the palette.
    if (lightTheme && lightLabel)
        return KitButtonLook(KitButtonLook::schemeFor(button, true), kind);
    return KitButtonLook::fromPalette(option.palette, kind);
}

QSize iconSizeOf(const QStyleOptionButton &option)
{
    // An invalid size stands for no icon; callers test isValid before they add a width or a gap.
    return option.icon.isNull() ? QSize() : option.iconSize;
}

int textWidth(const QStyleOptionButton &option, const QFont &font)
{
    // Measures in labelFont, which drawControl also sets before drawing, and with
    // TextShowMnemonic, so that the ampersand of a shortcut takes no width.
    return option.text.isEmpty() ? 0 : QFontMetrics(KitButtonLook::labelFont(font)).size(Qt::TextShowMnemonic, option.text).width();
}

// A linear blend of the red, green and blue channels: 0 gives base, 1 gives toward, and 0.05 from
// white to black gives 0.95 in each. Alpha is dropped and the result is opaque, which
// paintScrollBar relies on.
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
    // A disabled bar shows its track without a handle.
    if (enabled && handle.isValid()) {
        const bool active = bar.activeSubControls & QStyle::SC_ScrollBarSlider;
        const bool pressed = active && (bar.state & QStyle::State_Sunken);
        // The handle moves towards the text colour from 0.38 at rest to 0.5 under the pointer and
        // 0.6 when pressed. The active subcontrol has to be the handle, so pointing at the track
        // does not change it.
        const double weight = pressed ? 0.6 : active && (bar.state & QStyle::State_MouseOver) ? 0.5 : 0.38;
        const bool vertical = bar.orientation == Qt::Vertical;
        // The handle loses three pixels on either side across the bar and one at either end along
        // it. A vertical handle of 12 by 40 becomes 6 by 38, which gives a radius of 3 and a
        // middle of 6 by 32.
        const QRectF shape = QRectF(handle).adjusted(vertical ? 3 : 1, vertical ? 1 : 3, vertical ? -3 : -1,
                                                     vertical ? -1 : -3);
        const double radius = std::min(shape.width(), shape.height()) / 2;
        const QColor ink = mixed(window, text, weight);
        // A long handle is a plain fill between two small rounded caps.
        const QRectF middle = vertical ? shape.adjusted(0, radius, 0, -radius) : shape.adjusted(radius, 0, -radius, 0);
        // A shape no longer than it is wide leaves no middle, and the caps draw it alone.
        if (middle.width() > 0 && middle.height() > 0)
            painter.fillRect(middle.toRect(), ink);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink);
        // Both caps are whole circles whose inner halves lie over the middle. The ink is opaque,
        // so the overlap does not come out darker.
        const QSizeF cap(2 * radius, 2 * radius);
        painter.drawRoundedRect(QRectF(shape.topLeft(), cap), radius, radius);
        painter.drawRoundedRect(QRectF(shape.bottomRight() - QPointF(cap.width(), cap.height()), cap), radius, radius);
        painter.restore();
    }
}

// A scroll bar is its track and its handle: no step buttons, the handle running the whole length.
QRect scrollBarPart(const QStyleOptionSlider &bar, QStyle::SubControl part, int minimumHandle)
{
    const QRect r = bar.rect;
    const bool vertical = bar.orientation == Qt::Vertical;
    const int length = vertical ? r.height() : r.width();
    // Widened before subtracting, because a maximum and a minimum far apart can differ by more
    // than an int holds.
    const qint64 range = qint64(bar.maximum) - bar.minimum;
    // The handle takes the page's share of the whole content: on a track of 300 with a range of
    // 200 and a page of 100 it is 100 * 300 / 300 = 100 long. With nothing to scroll it fills the
    // track, which also avoids dividing by zero.
    int handle = range > 0 ? int(qint64(bar.pageStep) * length / (range + bar.pageStep)) : length;
    // The minimum is itself cut to the track's length, since std::clamp needs a lower bound no
    // greater than the upper one. On a track shorter than the minimum the handle takes all of it.
    handle = std::clamp(handle, std::min(minimumHandle, length), length);
    // The position is mapped onto the track the handle leaves free. In the example above 200
    // pixels are free, so position 100 of 0 to 200 starts the handle at 100, and 200 puts it flush
    // with the end.
    const int start = QStyle::sliderPositionFromValue(bar.minimum, bar.maximum, bar.sliderPosition, length - handle,
                                                      bar.upsideDown);
    const auto span = [&](int from, int size) {
        return vertical ? QRect(r.x(), r.y() + from, r.width(), size) : QRect(r.x() + from, r.y(), size, r.height());
    };
    switch (part) {
    case QStyle::SC_ScrollBarSlider: return span(start, handle);
    case QStyle::SC_ScrollBarSubPage: return span(0, start);
    case QStyle::SC_ScrollBarAddPage: return span(start + handle, length - start - handle);
    case QStyle::SC_ScrollBarGroove: return r;
    // The step buttons get an empty rectangle, which no click can hit.
    default: return {};
    }
}

} // namespace

// Fusion is built into Qt on every desktop platform, so the controls left to the base style do not
// depend on the native look.
KitStyle::KitStyle() : QProxyStyle(QStringLiteral("Fusion")) {}

void KitStyle::install()
{
    // Calling again while this style is in place changes nothing. QApplication takes ownership of
    // the new style.
    if (!qobject_cast<KitStyle *>(QApplication::style()))
        QApplication::setStyle(new KitStyle);
}

void KitStyle::polish(QWidget *widget)
{
    QProxyStyle::polish(widget);
    if (auto *menu = qobject_cast<QMenu *>(widget)) {
        polishMenu(menu);
        return;
    }
    if (!qobject_cast<QPushButton *>(widget))
        return;
    // With this attribute Qt repaints the button when the pointer enters or leaves it, which the
    // hovered frame depends on.
    widget->setAttribute(Qt::WA_Hover);
    // Recorded at the first polish, before focus moves the default to another button. A value the
    // page set beforehand is kept, even if it is false.
    if (!widget->property(mainActionProperty).isValid())
        widget->setProperty(mainActionProperty, static_cast<QPushButton *>(widget)->isDefault());
    // A cursor the page chose for the button stays.
    if (!widget->testAttribute(Qt::WA_SetCursor))
        widget->setCursor(Qt::PointingHandCursor);
}

void KitStyle::polishMenu(QMenu *menu)
{
    applyKitMenuTheme(menu);
    // Installing the same filter again moves it instead of adding a second one, so a menu polished
    // twice is still shifted once when it shows.
    menu->installEventFilter(this);
    // A menu kept between openings may open under another theme; it measures its rows after
    // this signal.
    if (!menu->property(menuThemedProperty).toBool()) {
        menu->setProperty(menuThemedProperty, true);
        // The menu is also the connection's context, so the lambda and the pointer it captured go
        // when the menu does.
        connect(menu, &QMenu::aboutToShow, menu, [menu] { applyKitMenuTheme(menu); });
    }
}

bool KitStyle::eventFilter(QObject *watched, QEvent *event)
{
    auto *menu = qobject_cast<QMenu *>(watched);
    if (menu && event->type() == QEvent::Show && menu->isWindow()) {
        // The panel stands where the page placed the menu; its shadow's room lies around it.
        // The menu placed itself on the screen; its panel stays there, only the shadow's room may not.
        QPoint at = menu->pos() - QPoint(menuShadowRoom, menuShadowRoom);
        if (const QScreen *screen = menu->screen()) {
            const QRect room = screen->availableGeometry().adjusted(-menuShadowRoom, -menuShadowRoom,
                                                                    menuShadowRoom, menuShadowRoom);
            // On a screen from 0 to 999 a menu window 200 wide may start between -10 and 810,
            // which keeps its panel between 0 and 999. The std::max holds the bounds in order for
            // a menu larger than the screen, which then starts at the left or top edge.
            at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() - menu->width() + 1)));
            at.setY(std::clamp(at.y(), room.top(), std::max(room.top(), room.bottom() - menu->height() + 1)));
        }
        // Moving comes before the capture, because the backdrop is cut out at the menu's final
        // position.
        menu->move(at);
        // The window itself is opaque (a translucent one comes out black where no compositor
        // runs): its edge shows what lay there in the window below, under the shadow.
        QPixmap backdrop;
        // Without a parent there is no window to copy from. The pixmap stays null, and
        // PE_PanelMenu fills the edge with the window colour instead.
        if (QWidget *below = menu->parentWidget() ? menu->parentWidget()->window() : nullptr) {
            const QRect there(below->mapFromGlobal(menu->pos()), menu->size());
            // Allocated in device pixels and then given the ratio, so that the painting below
            // works in logical units: a menu of 200 by 100 at ratio 2 gets 400 by 200 pixels.
            backdrop = QPixmap(menu->size() * menu->devicePixelRatioF());
            backdrop.setDevicePixelRatio(menu->devicePixelRatioF());
            // Where the menu reaches past the window below there is nothing to copy, and this fill
            // remains.
            backdrop.fill(menu->palette().color(QPalette::Window));
            QPainter p(&backdrop);
            // Both rectangles are in the coordinates of the window below. If the menu starts 10
            // pixels left of it, the shared part begins at 0 and is drawn 10 pixels into the
            // backdrop.
            const QRect shared = there.intersected(below->rect());
            if (!shared.isEmpty())
                p.drawPixmap(shared.topLeft() - there.topLeft(), below->grab(shared));
        }
        menu->setProperty(menuBackdropProperty, backdrop);
    } else if (menu && event->type() == QEvent::Hide) {
        // Frees the picture while the menu is hidden; the next show takes a fresh one, as the page
        // may have changed.
        menu->setProperty(menuBackdropProperty, QVariant());
    }
    return QProxyStyle::eventFilter(watched, event);
}

void KitStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                             const QWidget *widget) const
{
    const bool enabled = option->state & State_Enabled;
    switch (element) {
    case PE_PanelMenu:
        if (kitMenu(widget)) {
            const QPixmap backdrop = widget->property(menuBackdropProperty).value<QPixmap>();
            if (!backdrop.isNull())
                painter->drawPixmap(0, 0, backdrop);
            else
                painter->fillRect(option->rect, option->palette.color(QPalette::Window));
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            // The panel is inset by the same room that PM_MenuHMargin and PM_MenuVMargin give the
            // rows, so these have to change together.
            const QRectF panel = QRectF(option->rect).adjusted(menuShadowRoom, menuShadowRoom, -menuShadowRoom,
                                                               -menuShadowRoom);
            menuPanelOf(widget, option->palette).paint(*painter, panel);
            painter->restore();
            return;
        }
        break;
    case PE_FrameMenu:
        // The outline belongs to the panel painted above. A frame from the base style would run
        // round the outer edge of the shadow's room.
        if (kitMenu(widget))
            return;
        break;
    case PE_PanelLineEdit:
        // The editor inside a spin box or combo box goes on to the base style, as does one without
        // a frame.
        if (framedLineEdit(option, widget)) {
            KitFieldLook::of(widget, option->palette)
                .paint(*painter, QRectF(option->rect), option->state & State_HasFocus, enabled);
            return;
        }
        break;
    case PE_IndicatorRadioButton:
        KitIndicatorLook::of(widget, option->palette)
            .paintRadio(*painter, QRectF(option->rect), option->state & State_On, enabled);
        return;
    case PE_IndicatorCheckBox:
        KitIndicatorLook::of(widget, option->palette)
            .paintCheck(*painter, QRectF(option->rect), option->state & State_On, option->state & State_NoChange,
                        enabled);
        return;
    default: break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void KitStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                           const QWidget *widget) const
{
    if (const QStyleOptionMenuItem *item = element == CE_MenuItem ? kitMenuItem(option, widget) : nullptr) {
        KitMenuRowLook::paint(*painter, *item, widget, *proxy());
        return;
    }
    const QStyleOptionButton *button = pushButtonOption(option, widget);
    if (!button || (element != CE_PushButton && element != CE_PushButtonBevel && element != CE_PushButtonLabel)) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    const KitButtonLook look = lookOf(*button, widget);
    const bool enabled = button->state & State_Enabled;
    const bool hasMenu = button->features & QStyleOptionButton::HasMenu;
    // The same metric is added to the width in sizeFromContents, so the arrow does not take room
    // from the text.
    const int indicator = hasMenu ? proxy()->pixelMetric(PM_MenuButtonIndicator, button, widget) : 0;
    switch (element) {
    case CE_PushButton: {
        // Both halves go through proxy(), so that a style wrapped around this one can still
        // replace either of them.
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
            // Both text roles get the label's colour, so the arrow matches it whichever of them
            // the base style reads.
            arrow.palette.setColor(QPalette::ButtonText, look.label());
            arrow.palette.setColor(QPalette::WindowText, look.label());
            proxy()->drawPrimitive(PE_IndicatorArrowDown, &arrow, painter, widget);
        }
        return;
    }
    default: {
        painter->save();
        // Multiplied into the painter's opacity, so that a fade already in force still counts.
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
        // Centred content of 60 in a room of 100 starts 20 in. Content wider than the room starts
        // at its left edge, so that the beginning of the text stays visible. Labels at the start
        // use the padding the button was measured with.
        int left = widget && widget->property(labelAtStartProperty).toBool()
                       ? room.left() + KitButtonLook::padding(kindOf(*button, widget))
                       : room.left() + std::max(0, (room.width() - width) / 2);
        if (icon.isValid()) {
            // The centre of an even height is rounded down, which the added one makes up for: in a
            // room of 40 it is 19, so an icon of 20 starts at 19 - 10 + 1 = 10 and has 10 pixels
            // above and below.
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
            // Hiding the mnemonic removes the underline but still swallows the ampersand, so the
            // text keeps the width that textWidth measured.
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
        // The handle is asked for through the proxy, which leads back to scrollBarPart, so it is
        // painted where the mouse finds it.
        paintScrollBar(*proxy(), *bar, *painter, widget);
        return;
    }
    // An editable combo box gives null and is drawn whole by the base style, editor included. For
    // the others just the box and arrow are painted here; the text is a separate control element,
    // which the base style places in the edit field rectangle of subControlRect.
    if (const QStyleOptionComboBox *combo = control == CC_ComboBox ? kitCombo(option, widget) : nullptr) {
        const KitFieldLook look = KitFieldLook::of(widget, combo->palette);
        look.paint(*painter, QRectF(combo->rect), combo->state & State_HasFocus, combo->state & State_Enabled);
        const QRect arrow = proxy()->subControlRect(CC_ComboBox, combo, SC_ComboBoxArrow, widget);
        painter->save();
        if (!(combo->state & State_Enabled))
            painter->setOpacity(painter->opacity() * KitButtonLook::disabledOpacity);
        MaterialIcons::paint(*painter, u"arrow_drop_down", QRectF(arrow), look.mutedInk);
        painter->restore();
        return;
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

QRect KitStyle::subElementRect(SubElement element, const QStyleOption *option, const QWidget *widget) const
{
    if (element == SE_LineEditContents && framedLineEdit(option, widget)) {
        const QMargins pad = KitFieldLook::of(widget, option->palette).padding;
        // QLineEdit insets its text by its own margin inside this rectangle, so that margin is
        // taken off first: a padding of 12 insets by 10, and the text begins at 12.
        return option->rect.adjusted(pad.left() - lineEditOwnHorizontal, 0, -(pad.right() - lineEditOwnHorizontal), 0);
    }
    return QProxyStyle::subElementRect(element, option, widget);
}

QRect KitStyle::subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl subControl,
                               const QWidget *widget) const
{
    if (const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option); bar && control == CC_ScrollBar)
        return scrollBarPart(*bar, subControl, proxy()->pixelMetric(PM_ScrollBarSliderMin, bar, widget));
    const QStyleOptionComboBox *combo = control == CC_ComboBox ? kitCombo(option, widget) : nullptr;
    if (!combo)
        return QProxyStyle::subControlRect(control, option, subControl, widget);
    const QMargins pad = KitFieldLook::of(widget, combo->palette).padding;
    const QRect r = combo->rect;
    // The arrow keeps half the right padding clear. For a box from 0 to 199 with a padding of 12
    // it starts at 199 - 6 - 24 + 1 = 170 and ends at 193, leaving 6 pixels.
    const int arrowLeft = r.right() - pad.right() / 2 - comboArrowWidth + 1;
    switch (subControl) {
    case SC_ComboBoxArrow: return QRect(arrowLeft, r.top(), comboArrowWidth, r.height());
    // With a left padding of 12 the same box gives a field 170 - 4 - 0 - 12 = 154 wide.
    case SC_ComboBoxEditField: return QRect(r.left() + pad.left(), r.top(), arrowLeft - comboArrowGap - r.left() - pad.left(), r.height());
    default: return r;
    }
}

int KitStyle::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
{
    switch (metric) {
    case PM_ExclusiveIndicatorWidth:
    case PM_ExclusiveIndicatorHeight:
    case PM_IndicatorWidth:
    case PM_IndicatorHeight: return KitIndicatorLook::size;
    case PM_SmallIconSize:
        if (kitMenu(widget))
            return KitMenuRowLook::iconSize;
        break;
    // The two margins below carry the whole inset. A frame width on top of them would push the
    // rows away from the painted panel.
    case PM_MenuPanelWidth:
        if (kitMenu(widget))
            return 0;
        break;
    case PM_MenuHMargin:
        if (kitMenu(widget))
            return menuShadowRoom;
        break;
    case PM_MenuVMargin:
        // The first row starts 10 + 6 = 16 below the window's top, which is 6 inside the panel.
        // Sideways the rows reach the panel's edge, as PM_MenuHMargin adds no padding.
        if (kitMenu(widget))
            return menuShadowRoom + menuInnerPadding;
        break;
    default: break;
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
}

QSize KitStyle::sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &contentsSize,
                                 const QWidget *widget) const
{
    if (type == CT_LineEdit && framedLineEdit(option, widget)) {
        const QMargins pad = KitFieldLook::of(widget, option->palette).padding;
        // The contents' size already counts the line edit's own margins, so they are taken off the
        // padding, as in subElementRect.
        return contentsSize.grownBy(QMargins(pad.left() - lineEditOwnHorizontal, pad.top() - lineEditOwnVertical,
                                             pad.right() - lineEditOwnHorizontal, pad.bottom() - lineEditOwnVertical));
    }
    if (type == CT_ComboBox && kitCombo(option, widget)) {
        const QMargins pad = KitFieldLook::of(widget, option->palette).padding;
        // The widths mirror subControlRect: 154 of contents with paddings of 12 gives 154 + 12 + 4
        // + 24 + 6 = 200. If one side changes without the other, the text is cut or stands off the
        // arrow.
        return {contentsSize.width() + pad.left() + comboArrowGap + comboArrowWidth + pad.right() / 2,
                contentsSize.height() + pad.top() + pad.bottom() - 2 * comboVerticalTrim};
    }
    if (const QStyleOptionMenuItem *item = type == CT_MenuItem ? kitMenuItem(option, widget) : nullptr)
        return KitMenuRowLook::sizeFor(*item);
    const QStyleOptionButton *button = type == CT_PushButton ? pushButtonOption(option, widget) : nullptr;
    if (!button)
        return QProxyStyle::sizeFromContents(type, option, contentsSize, widget);
    const Kind kind = kindOf(*button, widget);
    const QSize icon = iconSizeOf(*button);
    const int text = textWidth(*button, widget->font());
    // The width is worked out afresh instead of taken from contentsSize, which the button measured
    // in its own font and not in labelFont.
    int width = (icon.isValid() ? icon.width() : 0) + (icon.isValid() && text > 0 ? iconGap : 0) + text +
                2 * KitButtonLook::padding(kind);
    if (button->features & QStyleOptionButton::HasMenu)
        width += proxy()->pixelMetric(PM_MenuButtonIndicator, button, widget) + menuIndicatorGap;
    // Tall contents, such as a large icon, can raise the button above the kit's usual height.
    const int height = std::max(KitButtonLook::height, contentsSize.height() + 12);
    // A text button that needs 50 pixels still gets 64, while one with just an icon becomes square
    // if it would be narrower than its height.
    return {text > 0 ? std::max(width, minimumWidth) : std::max(width, height), height};
}

} // namespace tavimo
