#pragma once

#include "ui/components/themed_widget.h"

#include <QMargins>

#include <functional>
#include <optional>

namespace tavimo {

class TvFocusDecoration;

// Makes its child focusable and activatable with a remote (select, enter, space), and draws it
// on a rounded tile that changes colour, glows and grows slightly while focused.
//
// The tile grows and glows inside the view's own bounds: the view keeps room around the
// child for the growth, and its child widgets keep their size.
class TvFocusable : public ThemedWidget
{
    Q_OBJECT
public:
    struct Options
    {
        std::function<void()> onPressed;
        bool autofocus = false;
        bool enabled = true;
        double borderRadius = 12;
        QMargins padding;
        std::optional<QColor> backgroundColor;
        std::optional<QColor> focusedBackgroundColor;
    };

    TvFocusable(QWidget *child, Options options, QWidget *parent = nullptr);

    bool focused() const { return m_focused; }
    // 1.04 + (interface scale - 1) x 0.02 while focused, else 1.
    double targetScale() const;
    static double focusedScaleFor(double uiScale);
    double currentScale() const;
    QColor currentBackground() const;
    bool activate();

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void setFocusedState(bool focused);
    QRectF tileRect() const;

    Options m_options;
    TvFocusDecoration *m_decoration;
    bool m_focused = false;
    bool m_autofocusDone = false;
};

} // namespace tavimo
