#pragma once

#include <QPushButton>

namespace tavimo {

// One segment of a segmented choice: checkable, the chosen one filled with the theme's primary
// colour, the others outlined, readable in both brightnesses.
class SegmentButton : public QPushButton
{
    Q_OBJECT
public:
    explicit SegmentButton(const QString &text, QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};

} // namespace tavimo
