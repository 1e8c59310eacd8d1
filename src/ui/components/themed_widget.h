#pragma once

#include <QPixmap>
#include <QWidget>

#include <functional>

namespace tavimo {

// A kit widget that reads the current theme when it paints and repaints when the theme of
// its scope is replaced or a new palette is handed down to it.
class ThemedWidget : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    bool event(QEvent *event) override;
    // Called after the scope's theme or the palette changed; repaints and re-measures by default.
    virtual void themeChanged();
    // Paints through a picture of the widget kept until its size, pixel ratio or theme changes
    // or forgetLook() is called. For small widgets over a scrolled grid, which are repainted
    // with every frame while what they show stays the same.
    void paintKept(const std::function<void(QPainter &)> &paint);
    // What the widget shows changed: the next paint draws it afresh.
    void forgetLook() { m_kept = QPixmap(); }

private:
    QPixmap m_kept;
    QSize m_keptSize; // the widget's size it was painted at (a fractional pixel ratio rounds the pixmap's)
};

} // namespace tavimo
