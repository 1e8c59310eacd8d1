#pragma once

#include <QWidget>

namespace tavimo {

// The TV bars' size factor: the UI scale kept within 0.8..1.4.
double tvBarScale(const QWidget *w);

// The playback row's progress: track, buffered part and played part in one fully rounded clip.
class TvProgressBar : public QWidget
{
    Q_OBJECT
public:
    explicit TvProgressBar(QWidget *parent);
    // Fractions of the duration, each 0..1.
    double played = 0;
    double buffered = 0;

protected:
    void paintEvent(QPaintEvent *) override;
};

} // namespace tavimo
