#pragma once

#include <QGradientStops>
#include <QWidget>

namespace tavimo {

// A shade painted top to bottom through its stops over whatever lies beneath it.
class VerticalShade : public QWidget
{
public:
    explicit VerticalShade(QGradientStops stops, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QGradientStops m_stops;
};

} // namespace tavimo
