#pragma once

#include "ui/components/box_decoration.h"
#include "ui/components/themed_widget.h"

#include <QMarginsF>

#include <optional>

namespace tavimo {

// The frosted surface of panels and floating docks: a diagonal gradient of the container
// colour, a thin outline and, with blur on, a backdrop blur and a soft shadow, all clipped to
// the rounded rectangle.
class FrostedCard : public ThemedWidget
{
    Q_OBJECT
public:
    FrostedCard(QWidget *child, QMarginsF padding, std::optional<double> radius, bool enableBlur,
                QWidget *parent = nullptr);

    bool enableBlur() const { return m_enableBlur; }
    // The decoration for the current theme.
    BoxDecoration decoration() const;
    // radius when given, else the style's panel radius, else 18.
    static BoxDecoration decorationFor(const AppTheme &theme, std::optional<double> radius, bool enableBlur);
    // Paints a frosted box on a widget: blur (when on), fill, outline, clipped to the box.
    static void paintFrosted(QPainter &painter, const QWidget *widget, const BoxDecoration &decoration,
                             bool enableBlur);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<double> m_radius;
    bool m_enableBlur;
};

} // namespace tavimo
