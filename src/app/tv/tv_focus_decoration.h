#pragma once

#include "ui/app_theme.h"
#include "ui/components/box_decoration.h"

#include <QVariantAnimation>
#include <QWidget>

namespace tavimo {

// What the TV focus views share: the glow, the default colours, the animated scale and box,
// and scrolling the focused view into the middle of its scroll area.
class TvFocusDecoration : public QObject
{
    Q_OBJECT
public:
    static constexpr int animationMs = 120;

    explicit TvFocusDecoration(QWidget *owner);

    static QColor glowColor(const AppTheme &theme);
    static QList<BoxShadow> glow(const AppTheme &theme);
    static QColor defaultBackground(const AppTheme &theme);
    static QColor defaultFocusedBackground(const AppTheme &theme);
    // Scrolls the view to the middle of its nearest scroll area, animated over 120 ms.
    static void ensureCentred(QWidget *view);

    // Eases the scale towards target over 120 ms.
    void animateScale(double target);
    double scale() const { return m_scale; }
    double targetScale() const { return m_target; }
    // The tile's box inside the owner, grown about its centre by the current scale.
    QRectF scaledBox(const QRectF &base) const;

private:
    QWidget *m_owner;
    QVariantAnimation m_animation;
    double m_scale = 1.0;
    double m_target = 1.0;
};

} // namespace tavimo
