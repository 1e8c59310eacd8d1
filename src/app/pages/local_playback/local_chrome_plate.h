#pragma once

#include <QColor>
#include <QWidget>

namespace tavimo {

// The local screen's chrome in its light or dark variant, chosen by the theme's brightness: the
// fill and border of its plates and the ink of what stands on them. Controls on a plate take the
// theme's own scheme, which is of the same brightness, so their emphasis reads the right way.
struct LocalChromeVariant
{
    bool dark = true;

    static LocalChromeVariant of(const QWidget *widget);
    // A light plate hides more of the picture: dark ink needs a light ground over a dark scene.
    QColor plate(int alpha) const;
    QColor border() const;
    QColor ink(int alpha = 255) const;
    // The same colour as a style sheet's rgba().
    static QString css(const QColor &color);
};

// A translucent plate with rounded corners for the chrome over the picture, light or dark with the
// theme; with a blur it keeps its labels readable over the picture and the danmaku. A plate of
// alpha 0 is a bare frame over the picture, whose content stays white.
class LocalChromePlate : public QWidget
{
public:
    LocalChromePlate(int radius, int alpha, QWidget *parent, double blurSigma = 0);

    // White text and glyphs, as everything drawn straight over the picture has them.
    static void whiteOnPicture(QWidget *w, int alpha = 255);
    // Text and glyphs in the ink of the plate's variant.
    static void inkOnPlate(QWidget *w, const LocalChromeVariant &variant, int alpha = 255);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_radius;
    int m_alpha;
    double m_blurSigma;
};

} // namespace tavimo
