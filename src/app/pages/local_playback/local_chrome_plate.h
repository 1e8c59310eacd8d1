#pragma once

#include <QWidget>

namespace tavimo {

// A dark translucent plate with rounded corners for the chrome over the picture; with a blur it
// keeps its labels readable over the picture and the danmaku.
class LocalChromePlate : public QWidget
{
public:
    LocalChromePlate(int radius, int alpha, QWidget *parent, double blurSigma = 0);

    // White text and glyphs, as everything drawn over the picture has them.
    static void whiteOnPicture(QWidget *w, int alpha = 255);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_radius;
    int m_alpha;
    double m_blurSigma;
};

} // namespace tavimo
