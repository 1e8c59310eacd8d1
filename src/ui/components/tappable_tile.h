#pragma once

#include "ui/components/themed_widget.h"

#include <QTimer>

#include <functional>

namespace tavimo {

// The press response shared by the media tiles: hover, press and focus highlights in the
// theme's colours over a rounded area, a tap (click, Enter or Space) and an optional long press.
class TappableTile : public ThemedWidget
{
    Q_OBJECT
public:
    static constexpr int longPressMs = 500;

    explicit TappableTile(QWidget *parent = nullptr);

    void setOnTap(std::function<void()> onTap) { m_onTap = std::move(onTap); }
    void setOnLongPress(std::function<void()> onLongPress) { m_onLongPress = std::move(onLongPress); }

protected:
    // The radius of the highlight.
    virtual double highlightRadius() const = 0;
    void paintHighlight(QPainter &painter) const;

    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    std::function<void()> m_onTap, m_onLongPress;
    bool m_pressed = false, m_hovered = false, m_longPressed = false;
    QTimer m_longPress;
};

} // namespace tavimo
