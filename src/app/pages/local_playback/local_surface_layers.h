#pragma once

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <functional>

namespace tavimo {

// The rounded shape of the picture's surface (the frame sets its corner radius), in the
// coordinates of a layer that covers the whole surface.
inline QPainterPath surfaceShape(const QWidget *surface)
{
    const double radius = surface ? surface->property("cornerRadius").toDouble() : 0;
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(0, 0), surface ? QSizeF(surface->size()) : QSizeF()), radius, radius);
    return path;
}

// Fills the surface with black at an opacity, inside its rounded corners; pointer events pass through.
class LocalShadeLayer : public QWidget
{
public:
    explicit LocalShadeLayer(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }
    double opacity = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor c = Qt::black;
        c.setAlphaF(opacity);
        p.fillPath(surfaceShape(parentWidget()).translated(-pos()), c);
    }
};

// The black stage of the picture; a press on it brings the controls back.
class LocalVideoSurface : public QWidget
{
public:
    LocalVideoSurface(std::function<void()> onTap, QWidget *parent) : QWidget(parent), m_onTap(std::move(onTap)) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(surfaceShape(this), Qt::black);
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton)
            m_onTap();
        QWidget::mousePressEvent(event);
    }

private:
    std::function<void()> m_onTap;
};

// A bar's region: reports the mouse over it also while the bar inside is hidden.
class LocalHoverRegion : public QWidget
{
public:
    LocalHoverRegion(std::function<void(bool)> onHover, std::function<void()> onPress, QWidget *parent)
        : QWidget(parent), m_onHover(std::move(onHover)), m_onPress(std::move(onPress))
    {
    }

protected:
    void enterEvent(QEnterEvent *event) override
    {
        m_onHover(true);
        QWidget::enterEvent(event);
    }
    void leaveEvent(QEvent *event) override
    {
        m_onHover(false);
        QWidget::leaveEvent(event);
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        m_onPress();
        QWidget::mousePressEvent(event);
    }

private:
    std::function<void(bool)> m_onHover;
    std::function<void()> m_onPress;
};

} // namespace tavimo
