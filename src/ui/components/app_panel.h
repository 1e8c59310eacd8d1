#pragma once

#include "ui/components/box_decoration.h"
#include "ui/components/themed_widget.h"

#include <QMarginsF>

class QVBoxLayout;

namespace tavimo {

class ShadowUnderlay;

// The frame of a settings section, drawn in the character of the current template: frosted
// (candyGlass, washiWatercolor), a themed card (minimalCovers, proTool) or a template box.
class AppPanel : public ThemedWidget
{
    Q_OBJECT
public:
    // What the settings pages give their sections.
    static constexpr QMarginsF sectionPadding{14, 12, 14, 6};

    enum class Surface { Frosted, Card, Box };

    AppPanel(QWidget *child, QMarginsF padding, bool enableBlur, QWidget *parent = nullptr);

    bool enableBlur() const { return m_enableBlur; }
    static Surface surfaceFor(UiTemplate look);
    // The panel's box for a theme (frosted, card or template box).
    static BoxDecoration decorationFor(const AppTheme &theme, bool enableBlur);
    Surface surface() const;
    BoxDecoration decoration() const;
    // What paints the box's shadow or glow beyond the panel's edge.
    ShadowUnderlay *glow() const { return m_glow; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void themeChanged() override;

private:
    void applyMargins();
    void applyGlow();

    QVBoxLayout *m_layout;
    QMarginsF m_padding;
    bool m_enableBlur;
    ShadowUnderlay *m_glow;
};

} // namespace tavimo
