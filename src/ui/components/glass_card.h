#pragma once

#include "ui/app_theme.h"
#include "ui/components/backdrop_blur.h"
#include "ui/components/themed_widget.h"

#include <QMarginsF>

namespace tavimo {

// A card on a blur of what lies behind it (glass templates, blur requested); the frame of the
// network playback page's episode picker overlay.
class GlassCard : public ThemedWidget
{
    Q_OBJECT
public:
    struct Radii
    {
        double topLeft = 0, topRight = 0, bottomRight = 0, bottomLeft = 0;
        bool operator==(const Radii &) const = default;
    };
    struct Shape
    {
        Radii radii;
        std::optional<BorderSide> side;
    };
    struct Options
    {
        bool enableBlur = false;
        double blurSigma = BackdropBlur::defaultSigma;
        QMarginsF margin;
        // Left corners rounded by 16, right corners square, no outline.
        Shape shape{{16, 0, 0, 16}, std::nullopt};
        QColor color;
        double elevation = 0;
        QColor shadowColor = Qt::transparent;
        QColor surfaceTintColor = Qt::transparent;
    };

    GlassCard(QWidget *child, Options options, QWidget *parent = nullptr);

    const Options &options() const { return m_options; }
    bool blurActive() const;
    // The corner radii of a card's shape, which also clip its blur layer.
    static Radii borderRadiusOf(const Shape &shape) { return shape.radii; }
    static QPainterPath pathOf(const QRectF &box, const Radii &radii);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Options m_options;
};

} // namespace tavimo
