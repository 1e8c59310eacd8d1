#pragma once

#include "ui/components/themed_widget.h"

class QVariantAnimation;

namespace tavimo {

// An indeterminate spinning arc in the theme's primary colour (or a given one).
class ProgressRing : public ThemedWidget
{
    Q_OBJECT
public:
    explicit ProgressRing(int size, QWidget *parent = nullptr);
    void setColor(const QColor &color);
    QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int m_size;
    int m_angle = 0;
    QColor m_color;
    QVariantAnimation *m_spin;
};

} // namespace tavimo
