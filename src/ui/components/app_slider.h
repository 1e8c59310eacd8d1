#pragma once

#include "ui/color/color_scheme.h"
#include "ui/components/themed_widget.h"

#include <functional>
#include <optional>

namespace tavimo {

// The slider of the settings pages and the danmaku and subtitle sheets: a double value
// between min and max, optionally snapped to divisions, with a value label while dragging.
// Colours and track come from the theme.
class AppSlider : public ThemedWidget
{
    Q_OBJECT
public:
    using Callback = std::function<void(double)>;

    AppSlider(double value, double min, double max, Callback onChanged, QWidget *parent = nullptr);

    double value() const { return m_value; }
    // Shown as given; the caller passes values already in range.
    void setValue(double value);
    double minimum() const { return m_min; }
    double maximum() const { return m_max; }
    // New bounds; the value is kept as given until the next setValue.
    void setRange(double min, double max);
    // A second, paler fill up to this value (a buffered range); none draws nothing.
    void setSecondaryValue(std::optional<double> value);
    // The role the unfilled track is painted in; by default the outline, drawn to stand out
    // from the surfaces the slider lies on.
    void setTrackRole(QColor ColorScheme::*role);
    // The unfilled track's colour as painted now.
    QColor trackColor() const;
    // The filled part's and the thumb's colour as painted now.
    QColor fillColor() const;
    std::optional<int> divisions() const { return m_divisions; }
    void setDivisions(std::optional<int> divisions) { m_divisions = divisions; }
    std::optional<QString> label() const { return m_label; }
    void setLabel(std::optional<QString> label);
    void setOnChangeEnd(Callback onChangeEnd) { m_onChangeEnd = std::move(onChangeEnd); }
    bool dragging() const { return m_dragging; }

    // The value at a horizontal position, snapped to the divisions.
    double valueAt(double x) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

public:
    // Where the track lies in the slider, and how much of it the value fills (0..1).
    QRectF trackRect() const;
    double fraction() const;

private:
    void change(double value);

    double m_value, m_min, m_max;
    std::optional<int> m_divisions;
    std::optional<QString> m_label;
    Callback m_onChanged, m_onChangeEnd;
    std::optional<double> m_secondary;
    QColor ColorScheme::*m_trackRole = nullptr;
    bool m_dragging = false;
};

} // namespace tavimo
