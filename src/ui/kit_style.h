#pragma once

#include <QProxyStyle>

class QMenu;

namespace tavimo {

// The application's style: the toolkit's Fusion style, with every push button drawn in the kit's
// look (KitButtonLook) in the colours of the palette it stands in, so that buttons of sheets,
// dialogs and pages follow the template and the brightness without each page styling them.
// Which look a button takes: checked, or the accepting button of a button box, or the button
// the page made the default: filled; flat: a bare label; any other: outlined. A button whose label the page
// made light under a light theme stands on a dark surface and takes the template's dark colours.
// Buttons that paint themselves, or whose style sheet draws their box, keep their own look.
// Framed line edits and drop-down boxes take the kit's field look (KitFieldLook) with its insets;
// radio buttons and check boxes a 20 px indicator readable on their panel; menu rows are 48 px
// high with an 18 px icon before the label, as the kit's menus are drawn; a menu is a panel of
// the theme's surface with the cards' corners and outline, raised by a soft shadow.
// Scroll bars take a flat track and a rounded handle in the palette's colours, with no step buttons. Every part is an
// opaque plain fill or a small shape: the toolkit's gradient groove is a fill as tall as the bar,
// which its raster engine splits over the thread pool on every scroll, and a busy machine then
// holds the frame until those threads get a core.
class KitStyle : public QProxyStyle
{
    Q_OBJECT
public:
    // A button whose property of this name is true sets its icon and label at its start edge, as
    // the rows of a list do, instead of centring them.
    static constexpr char labelAtStartProperty[] = "kitLabelAtStart";
    // Whether the button is its view's main action, drawn filled. Unset, it is read from whether
    // the page made the button its default when it is first shown: in a dialog the default moves
    // with the focus later. A view with more than one filled button sets it on the others.
    static constexpr char mainActionProperty[] = "kitMainAction";

    KitStyle();

    // Makes this the application's style, once.
    static void install();

    void polish(QWidget *widget) override;
    using QProxyStyle::polish;
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget = nullptr) const override;
    QRect subElementRect(SubElement element, const QStyleOption *option, const QWidget *widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl subControl,
                         const QWidget *widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr,
                    const QWidget *widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &contentsSize,
                           const QWidget *widget = nullptr) const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void polishMenu(QMenu *menu);
};

} // namespace tavimo
