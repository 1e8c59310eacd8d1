#pragma once

#include <QWidget>

namespace tavimo {

// The frosted panel of the bars and the side panel: light with dark text in a light theme, dark
// and translucent with white text in a dark one; with a blur, over a blur of what lies behind it
// (the picture and its danmaku), so its labels stay readable.
class GlassPanel : public QWidget
{
public:
    GlassPanel(int radius, QWidget *parent, double blurSigma = 0)
        : QWidget(parent), m_radius(radius), m_blurSigma(blurSigma)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    int m_radius;
    double m_blurSigma;
};

// A level bar's row, tinted while its level is the one the level keys change.
class ChromeLevelRow : public QWidget
{
public:
    using QWidget::QWidget;

    void setHighlighted(bool on);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    bool m_highlighted = false;
};

} // namespace tavimo
