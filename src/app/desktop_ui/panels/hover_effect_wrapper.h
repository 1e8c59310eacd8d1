#pragma once

#include <QWidget>

#include <functional>

class QVariantAnimation;

namespace tavimo {

// A clickable block of the desktop views with a hover outline, a keyboard-focus outline, a
// light shadow and a slight enlargement. Subclasses paint their content in paintContent, inside
// the rounded box, under the scale; a press and release anywhere on the block calls onTap.
class HoverEffectWrapper : public QWidget
{
    Q_OBJECT
public:
    static constexpr int durationMs = 140;
    static constexpr double hoverScale = 1.01;
    static constexpr double focusOutlineWidth = 1.6;
    static constexpr double hoverOutlineWidth = 1.0;

    HoverEffectWrapper(double borderRadius, std::function<void()> onTap, QWidget *parent = nullptr);

    void setOnTap(std::function<void()> onTap) { m_onTap = std::move(onTap); }
    bool hovered() const { return m_hovered; }
    // Showing the keyboard focus highlight: focus reached by Tab or the arrow keys.
    bool focused() const { return m_focused; }
    bool active() const { return m_hovered || m_focused; }
    // The outline in force: width 0 when transparent.
    double outlineWidth() const;
    QColor outlineColor() const;
    // 0 at rest, 1 fully active; animated over 140 ms.
    double activeProgress() const { return m_progress; }

protected:
    virtual void paintContent(QPainter &painter, const QRectF &box) = 0;

    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;

private:
    void setState(bool hovered, bool focused);

    double m_radius;
    std::function<void()> m_onTap;
    bool m_hovered = false;
    bool m_focused = false;
    bool m_pressed = false;
    double m_progress = 0;
    QVariantAnimation *m_animation;
};

} // namespace tavimo
