#include "ui/desktop_page_route.h"

#include "ui/navigator.h"

#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>
#include <numbers>

namespace tavimo {

double easeOutCubic(double t)
{
    const double u = 1 - t;
    return 1 - u * u * u;
}

double easeInCubic(double t) { return t * t * t; }

DesktopTransitionFrame desktopPageRouteFrame(DesktopPageTransitionStyle style, double eased)
{
    const double t = std::clamp(eased, 0.0, 1.0);
    DesktopTransitionFrame f;
    switch (style) {
    case DesktopPageTransitionStyle::push:
        f.opacity = 0.18 + 0.82 * t;
        f.offsetFraction = 0.08 * (1 - t);
        break;
    case DesktopPageTransitionStyle::fade: f.opacity = t; break;
    case DesktopPageTransitionStyle::flip:
        f.opacity = 0.2 + 0.8 * t;
        f.rotation = (1 - t) * std::numbers::pi / 22;
        f.perspective = 0.0012;
        break;
    case DesktopPageTransitionStyle::stack:
        f.opacity = t;
        f.scale = 0.97 + 0.03 * t;
        break;
    }
    return f;
}

void paintDesktopTransitionFrame(QPainter &painter, const QPixmap &snapshot, const QRectF &rect,
                                 const DesktopTransitionFrame &frame)
{
    if (snapshot.isNull() || frame.opacity <= 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(painter.opacity() * std::clamp(frame.opacity, 0.0, 1.0));
    const QPointF centre = rect.center();
    QTransform t;
    t.translate(centre.x() + frame.offsetFraction * rect.width(), centre.y());
    if (frame.rotation != 0) {
        // A turn about the vertical axis seen through a perspective term: w = 1 - p·x·sin(a).
        const double c = std::cos(frame.rotation), s = std::sin(frame.rotation);
        t = QTransform(c, 0, -frame.perspective * s, 0, 1, 0, 0, 0, 1) * t;
    }
    if (frame.scale != 1)
        t.scale(frame.scale, frame.scale);
    painter.setTransform(t, true);
    painter.drawPixmap(QRectF(-rect.width() / 2, -rect.height() / 2, rect.width(), rect.height()), snapshot,
                       QRectF(snapshot.rect()));
    painter.restore();
}

namespace {

// The picture of a closing route, drawn over the navigator while the animation runs backwards
// from where the entry stood; it takes no input, so the revealed page is live at once.
class DesktopPageRouteExit : public QWidget
{
public:
    DesktopPageRouteExit(QPixmap snapshot, DesktopPageTransitionStyle style, double from, QWidget *over)
        : QWidget(over), m_snapshot(std::move(snapshot)), m_style(style), m_value(from)
    {
        setObjectName(QStringLiteral("desktopPageRouteExit"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(over->rect());
        auto *animation = new QVariantAnimation(this);
        animation->setStartValue(from);
        animation->setEndValue(0.0);
        animation->setDuration(std::max(1, int(std::lround(DesktopPageRoute::durationMs * from))));
        connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            m_value = v.toDouble();
            update();
        });
        connect(animation, &QVariantAnimation::finished, this, &QObject::deleteLater);
        raise();
        show();
        animation->start();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // Backwards the curve is ease-in.
        paintDesktopTransitionFrame(p, m_snapshot, rect(), desktopPageRouteFrame(m_style, easeInCubic(m_value)));
    }

private:
    QPixmap m_snapshot;
    DesktopPageTransitionStyle m_style;
    double m_value;
};

} // namespace

DesktopPageRoute::DesktopPageRoute(QWidget *page, DesktopPageTransitionStyle style, QPixmap below, QWidget *parent)
    : QWidget(parent), m_page(page), m_style(style), m_below(std::move(below))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_page);
    setFocusProxy(m_page);
}

void DesktopPageRoute::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_started)
        return;
    m_started = true;
    layout()->activate();
    m_snapshot = m_page->grab();
    m_page->hide();
    m_animation = new QVariantAnimation(this);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setDuration(durationMs);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_progress = v.toDouble();
        update();
    });
    connect(m_animation, &QVariantAnimation::finished, this, &DesktopPageRoute::finishEntry);
    m_animation->start();
}

void DesktopPageRoute::finishEntry()
{
    m_started = true;
    if (m_animation)
        m_animation->stop();
    m_progress = 1;
    m_snapshot = QPixmap();
    m_below = QPixmap();
    m_page->show();
    update();
}

void DesktopPageRoute::playExit(QWidget *over)
{
    const bool entering = !m_snapshot.isNull();
    const QPixmap picture = entering ? m_snapshot : grab();
    const double from = m_started ? m_progress : 1.0;
    if (m_animation)
        m_animation->stop();
    if (picture.isNull() || from <= 0)
        return;
    new DesktopPageRouteExit(picture, m_style, from, over);
}

void DesktopPageRoute::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (!m_snapshot.isNull())
        finishEntry(); // a snapshot of the old size would stretch
}

void DesktopPageRoute::paintEvent(QPaintEvent *)
{
    if (m_snapshot.isNull())
        return;
    QPainter p(this);
    if (!m_below.isNull())
        p.drawPixmap(rect(), m_below);
    paintDesktopTransitionFrame(p, m_snapshot, rect(), desktopPageRouteFrame(m_style, easeOutCubic(m_progress)));
}

QCoro::Task<QVariant> pushDesktopPageRoute(Navigator *navigator, std::function<QWidget *()> buildPage,
                                           DesktopPageTransitionStyle style)
{
    if (!navigator)
        co_return QVariant();
    DesktopPageRoute *route = buildDesktopPageRoute(navigator, buildPage, style);
    co_return co_await navigator->push(route);
}

DesktopPageRoute *buildDesktopPageRoute(Navigator *navigator, const std::function<QWidget *()> &buildPage,
                                        DesktopPageTransitionStyle style)
{
    QWidget *page = buildPage();
    QPixmap below;
    if (QWidget *top = navigator ? navigator->top() : nullptr; top && top->isVisible())
        below = top->grab();
    return new DesktopPageRoute(page, style, std::move(below));
}

} // namespace tavimo
