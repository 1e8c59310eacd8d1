#pragma once

#include "ui/components/themed_widget.h"

#include <QColor>

#include <functional>

namespace tavimo {

struct ColorScheme;

// A rounded box whose fill and outline come from the current theme's colour scheme when it
// paints; the plugin views' cards, notices and pills.
class PluginDecoratedBox : public ThemedWidget
{
    Q_OBJECT
public:
    using ColorRole = std::function<QColor(const ColorScheme &)>;

    PluginDecoratedBox(double radius, ColorRole fill, ColorRole outline = {}, QWidget *parent = nullptr);

    double radius() const { return m_radius; }
    QColor fillColor() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_radius;
    ColorRole m_fill;
    ColorRole m_outline;
};

} // namespace tavimo
