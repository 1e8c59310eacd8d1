#pragma once

#include <QCheckBox>

namespace tavimo {

// The kit's on/off switch: a check box (its toggled, clicked and checked state are the check
// box's) drawn as a track with a sliding thumb in the colours of the theme in force.
class Switch : public QCheckBox
{
    Q_OBJECT
public:
    static constexpr int trackWidth = 44;
    static constexpr int trackHeight = 24;

    explicit Switch(QWidget *parent = nullptr);
    explicit Switch(const QString &text, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    QRectF trackRect() const;
};

} // namespace tavimo
