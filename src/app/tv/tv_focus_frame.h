#pragma once

#include "ui/components/themed_widget.h"

#include <QMargins>

namespace tavimo {

class TvFocusDecoration;

// The focus decoration (tint, border, glow, growth) around a child that holds focusable
// controls itself. The frame never takes focus; it lights up while anything inside it has it.
class TvFocusFrame : public ThemedWidget
{
    Q_OBJECT
public:
    struct Options
    {
        double borderRadius = 12;
        QMargins padding;
        QColor backgroundColor = Qt::transparent;
        QColor focusedBackgroundColor;
        QColor borderColor = Qt::transparent;
        QColor focusedBorderColor;
        double borderWidth = 1;
        double focusedBorderWidth = 2;
        double focusedScale = 1.03;
    };

    TvFocusFrame(QWidget *child, Options options, QWidget *parent = nullptr);

    bool focused() const { return m_focused; }
    double targetScale() const { return m_focused ? m_options.focusedScale : 1.0; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void onFocusChanged(QWidget *now);

    Options m_options;
    TvFocusDecoration *m_decoration;
    bool m_focused = false;
};

} // namespace tavimo
