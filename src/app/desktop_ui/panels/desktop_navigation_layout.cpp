/*
 * Places the parts of the frame by hand instead of with a Qt layout. One number, m_shown, runs
 * from 0 to 1 and decides how tall, opaque and clickable the top bar is and where the content
 * starts. setTopBarVisibility sets a target, the animation moves m_shown towards it, and
 * layoutChildren applies each step. The background gradient is rendered once into an image, which
 * a resize or a colour change drops and the next paint rebuilds.
 */
#include "app/desktop_ui/panels/desktop_navigation_layout.h"

#include "ui/components/dithered_image.h"

#include <QGraphicsOpacityEffect>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

namespace tavimo {

namespace {
// Dims everything under the open sidebar and closes it on a tap; takes every pointer event.
class Scrim : public QWidget
{
public:
    Scrim(std::function<void()> onTap, QWidget *parent) : QWidget(parent), m_onTap(std::move(onTap))
    {
        setObjectName(u"desktopSidebarScrim"_qs);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(0, 0, 0, int(std::lround(255 * DesktopNavigationLayout::scrimAlpha))));
    }
    // Accepting the press makes Qt send the matching release here; an ignored press would pass on
    // to the parent.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        event->accept();
        if (m_onTap)
            m_onTap();
    }
    void wheelEvent(QWheelEvent *event) override { event->accept(); }

private:
    std::function<void()> m_onTap;
};
} // namespace

// Takes the three widgets over as children, so they are destroyed with the frame. The bar goes
// into a slot that can shrink without resizing the bar itself.
DesktopNavigationLayout::DesktopNavigationLayout(QWidget *sidebar, QWidget *topBar, QWidget *content,
                                                 std::function<void()> onDismissSidebar, QWidget *parent)
    : QWidget(parent), m_sidebar(sidebar), m_topBar(topBar), m_content(content), m_topBarSlot(new QWidget(this)),
      m_animation(new QVariantAnimation(this))
{
    m_topBarSlot->setObjectName(u"desktopTopBarSlot"_qs);
    m_topBar->setParent(m_topBarSlot);
    m_content->setParent(this);
    m_topBarOpacity = new QGraphicsOpacityEffect(m_topBarSlot);
    m_topBarOpacity->setOpacity(1);
    m_topBarOpacity->setEnabled(false);
    m_topBarSlot->setGraphicsEffect(m_topBarOpacity);
    m_scrim = new Scrim(std::move(onDismissSidebar), this);
    m_sidebar->setParent(this);
    m_scrim->hide();
    m_sidebar->hide();
    m_animation->setDuration(collapseMs);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_shown = v.toDouble();
        layoutChildren();
    });
}

void DesktopNavigationLayout::setGradient(QColor start, QColor end)
{
    if (start == m_start && end == m_end)
        return;
    m_start = start;
    m_end = end;
    m_gradientCache = QImage();
    update();
}

void DesktopNavigationLayout::setSidebarVisible(bool visible)
{
    // The scrim and the sidebar come and go at once.
    m_scrim->setVisible(visible);
    m_sidebar->setVisible(visible);
    if (visible) {
        // The order matters: the sidebar is raised last, or the scrim would cover it and take its
        // clicks.
        m_scrim->raise();
        m_sidebar->raise();
    }
    layoutChildren();
}

void DesktopNavigationLayout::setTopBarVisibility(double visibility)
{
    const double v = std::clamp(visibility, 0.0, 1.0);
    // Compared with the target, not with what is drawn, so repeating a value during a scroll does
    // not restart the running animation.
    if (v == m_target)
        return;
    m_target = v;
    m_animation->stop();
    if (!isVisible()) {
        m_shown = v;
        layoutChildren();
        return;
    }
    // Starting from the drawn fraction keeps a reversal halfway through from jumping.
    m_animation->setStartValue(m_shown);
    m_animation->setEndValue(v);
    m_animation->start();
}

void DesktopNavigationLayout::finishAnimations()
{
    // Stopping leaves m_shown at its last step, so the target has to be applied by hand.
    m_animation->stop();
    m_shown = m_target;
    layoutChildren();
}

bool DesktopNavigationLayout::topBarTakesClicks() const { return m_shown >= clickableFrom; }

void DesktopNavigationLayout::resizeEvent(QResizeEvent *)
{
    m_gradientCache = QImage();
    layoutChildren();
}

void DesktopNavigationLayout::layoutChildren()
{
    const double v = m_shown;
    // At v = 0.5 the bar slot is 30 px tall, the gap is 11 px and the content starts at 41; at v =
    // 1 it starts at 82, at v = 0 at the top edge.
    const int barHeight = int(std::lround(topBarHeight * v));
    m_topBarSlot->setGeometry(0, 0, width(), barHeight);
    // The bar keeps its full height and the slot clips it, so it is cut off from below, not
    // squashed.
    m_topBar->setGeometry(0, 0, width(), topBarHeight);
    m_topBarSlot->setVisible(barHeight > 0);
    m_topBarSlot->setAttribute(Qt::WA_TransparentForMouseEvents, !topBarTakesClicks());
    m_topBar->setAttribute(Qt::WA_TransparentForMouseEvents, !topBarTakesClicks());
    // A fully shown bar is drawn directly, without the offscreen pass of the effect.
    m_topBarOpacity->setEnabled(v < 1);
    m_topBarOpacity->setOpacity(v);
    const int top = barHeight + int(std::lround(topBarGap * v));
    m_content->setGeometry(0, top, width(), std::max(0, height() - top - 24));
    m_scrim->setGeometry(rect());
    // Independent of the bar: in a frame 800 px tall the sidebar gets 704 px, and the clamp keeps
    // a very low frame from giving a negative height.
    m_sidebar->setGeometry(16, 72, int(sidebarWidth), std::max(0, height() - 72 - 24));
}

void DesktopNavigationLayout::paintEvent(QPaintEvent *)
{
    const qreal dpr = devicePixelRatioF();
    if (m_gradientCache.isNull() && width() > 0 && height() > 0) {
        const bool opaque = m_start.alpha() == 255 && m_end.alpha() == 255;
        // Dithered: the dark gradient spans few levels over a whole window and would band.
        // Painted in bands on the pool: this thread waits meanwhile, so the bands only read.
        m_gradientCache = DitheredImage::render(
            size(), dpr, opaque,
            [this](QPainter &p) {
                QLinearGradient g(QPointF(0, 0), QPointF(width(), height()));
                g.setColorAt(0, m_start);
                g.setColorAt(1, m_end);
                p.fillRect(rect(), g);
            },
            DitheredImage::Painting::ConcurrentBands);
    }
    QPainter p(this);
    p.drawImage(QPointF(0, 0), m_gradientCache);
}

} // namespace tavimo
