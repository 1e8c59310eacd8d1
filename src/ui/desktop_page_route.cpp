/*
 * Animates a pushed page in and out with pictures in place of the live widget. On its first show
 * the route grabs the page, hides it and runs a progress from 0 to 1; paintEvent eases that value,
 * turns it into a frame and draws the snapshot with it. finishEntry drops the pictures and shows
 * the live page, so a non-null m_snapshot means the entry is still running. playExit hands a
 * picture and the current progress to a separate overlay, which runs the value back to 0 and
 * deletes itself.
 */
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
    // Fast at first, slow at the end: t = 0.5 gives 1 - 0.125 = 0.875.
    const double u = 1 - t;
    return 1 - u * u * u;
}

// The mirror image of easeOutCubic, slow at first: t = 0.5 gives 0.125.
double easeInCubic(double t) { return t * t * t; }

QVariantAnimation *makeDesktopTransitionAnimation(QWidget *view, int durationMs, double *progress)
{
    auto *animation = new QVariantAnimation(view);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(durationMs);
    // `progress` is kept as a raw pointer, so it must live as long as the connection, which ends
    // with `view`; a member of `view` fits.
    QObject::connect(animation, &QVariantAnimation::valueChanged, view, [view, progress](const QVariant &v) {
        *progress = v.toDouble();
        view->update();
    });
    return animation;
}

DesktopTransitionFrame DesktopTransitionFrame::slide(double t, double fromOpacity, double fromOffset)
{
    DesktopTransitionFrame f;
    // From 0.18 the opacity at t = 0.5 is 0.18 + 0.82 * 0.5 = 0.59, while an offset of 0.08 has
    // shrunk to 0.04.
    f.opacity = fromOpacity + (1 - fromOpacity) * t;
    f.offsetFraction = fromOffset * (1 - t);
    return f;
}

DesktopTransitionFrame DesktopTransitionFrame::fade(double t)
{
    DesktopTransitionFrame f;
    f.opacity = t;
    return f;
}

DesktopTransitionFrame DesktopTransitionFrame::turn(double t, double fromOpacity, double fromRotation,
                                                    double perspective)
{
    DesktopTransitionFrame f;
    f.opacity = fromOpacity + (1 - fromOpacity) * t;
    // The angle runs down to 0 at t = 1, where the painter leaves out the projective step
    // altogether.
    f.rotation = (1 - t) * fromRotation;
    f.perspective = perspective;
    return f;
}

DesktopTransitionFrame DesktopTransitionFrame::settle(double t, double fromScale)
{
    DesktopTransitionFrame f;
    f.opacity = t;
    f.scale = fromScale + (1 - fromScale) * t;
    return f;
}

DesktopTransitionFrame desktopPageRouteFrame(DesktopPageTransitionStyle style, double eased)
{
    // Keeps the frame between its start and its rest position even if the eased value strays
    // outside 0 to 1.
    const double t = std::clamp(eased, 0.0, 1.0);
    switch (style) {
    case DesktopPageTransitionStyle::push: return DesktopTransitionFrame::slide(t, 0.18, 0.08);
    case DesktopPageTransitionStyle::fade: return DesktopTransitionFrame::fade(t);
    case DesktopPageTransitionStyle::flip: return DesktopTransitionFrame::turn(t, 0.2, std::numbers::pi / 22, 0.0012);
    case DesktopPageTransitionStyle::stack: return DesktopTransitionFrame::settle(t, 0.97);
    }
    // Reached only by a value that is none of the enumerators; the default frame is the page
    // opaque and at rest.
    return {};
}

void paintDesktopTransitionFrame(QPainter &painter, const QPixmap &snapshot, const QRectF &rect,
                                 const DesktopTransitionFrame &frame)
{
    if (snapshot.isNull() || frame.opacity <= 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Multiplied into the painter's own opacity, so a caller that already draws faded stays faded.
    painter.setOpacity(painter.opacity() * std::clamp(frame.opacity, 0.0, 1.0));
    const QPointF centre = rect.center();
    QTransform t;
    // The origin goes to the centre of rect, so turn and scale leave the centre in place. At the
    // start of a push, a view 1000 wide is drawn 80 to the right.
    t.translate(centre.x() + frame.offsetFraction * rect.width(), centre.y());
    if (frame.rotation != 0) {
        // A turn about the vertical axis seen through a perspective term: w = 1 - p·x·sin(a).
        const double c = std::cos(frame.rotation), s = std::sin(frame.rotation);
        // The left factor applies to points first, so the turn happens about the origin and the
        // move follows. With a = pi/22 and p = 0.0012, x = 500 gives w of about 0.915 and is drawn
        // larger, x = -500 gives about 1.085 and is drawn smaller.
        t = QTransform(c, 0, -frame.perspective * s, 0, 1, 0, 0, 0, 1) * t;
    }
    if (frame.scale != 1)
        t.scale(frame.scale, frame.scale);
    // Combined with the transform already set, not put in its place.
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
        // Time is in proportion to the way left: from 0.5 the exit takes 180 ms. At least 1 ms
        // keeps a tiny value from rounding to no duration.
        animation->setDuration(std::max(1, int(std::lround(DesktopPageRoute::durationMs * from))));
        connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            m_value = v.toDouble();
            update();
        });
        connect(animation, &QVariantAnimation::finished, this, &QObject::deleteLater);
        raise();
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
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
    // The entry plays once; hiding and showing the route again, or calling finishEntry before the
    // first show, leaves the page standing.
    if (m_started)
        return;
    m_started = true;
    // Gives the page its final geometry before the grab, so that the snapshot has the size it is
    // drawn at.
    layout()->activate();
    m_snapshot = m_page->grab();
    // A visible child would paint over the snapshot that this widget draws.
    m_page->hide();
    m_animation = makeDesktopTransitionAnimation(this, durationMs, &m_progress);
    connect(m_animation, &QVariantAnimation::finished, this, &DesktopPageRoute::finishEntry);
    m_animation->start();
}

void DesktopPageRoute::finishEntry()
{
    m_started = true;
    if (m_animation)
        m_animation->stop();
    m_progress = 1;
    // From here paintEvent draws nothing, resizeEvent has nothing to finish and playExit grabs the
    // live page.
    m_snapshot = QPixmap();
    m_below = QPixmap();
    m_page->show();
    update();
}

void DesktopPageRoute::playExit(QWidget *over)
{
    const bool entering = !m_snapshot.isNull();
    // During the entry the page is hidden and a grab would catch the half-way frame, so the full
    // snapshot is used instead.
    const QPixmap picture = entering ? m_snapshot : grab();
    // A route whose entry never started counts as fully in place.
    const double from = m_started ? m_progress : 1.0;
    if (m_animation)
        m_animation->stop();
    if (picture.isNull() || from <= 0)
        return;
    // Owned by `over` and holding its own picture, so it does not depend on this route any longer.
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

} // namespace tavimo
