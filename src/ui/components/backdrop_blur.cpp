/*
 * Produces the blurred picture of what lies behind a widget. paint() captures the backdrop by
 * rendering the ancestors and lower siblings into an image, blurs that image and draws it through
 * a clip path. A depth counter marks a capture in progress, so a widget that blurs its own
 * backdrop while being rendered for another one skips that step. blur() works on any image and
 * does not touch the counter.
 */
#include "ui/components/backdrop_blur.h"

#include <QPainter>
#include <QWidget>

#include <array>
#include <cmath>

namespace tavimo {

namespace {

// Changed without a lock, which fits capture() because widgets are rendered on the GUI thread.
int captureDepth = 0;

// One box pass of radius r along rows (horizontal) or columns, on premultiplied ARGB.
void boxPass(QImage &img, int r, bool horizontal)
{
    if (r <= 0)
        return;
    const int w = img.width(), h = img.height();
    const int lines = horizontal ? h : w;
    const int len = horizontal ? w : h;
    // The pass writes its result into the image it reads, so each line is copied first; the window
    // still needs the old values of pixels already overwritten.
    QList<std::array<int, 4>> buffer(len);
    for (int line = 0; line < lines; ++line) {
        auto px = [&](int i) -> QRgb & {
            return horizontal ? reinterpret_cast<QRgb *>(img.scanLine(line))[i]
                              : reinterpret_cast<QRgb *>(img.scanLine(i))[line];
        };
        for (int i = 0; i < len; ++i) {
            const QRgb c = px(i);
            buffer[i] = {qAlpha(c), qRed(c), qGreen(c), qBlue(c)};
        }
        // Edges repeat the border pixel, so the blur does not darken towards the sides.
        std::array<int, 4> sum{0, 0, 0, 0};
        auto at = [&](int i) -> const std::array<int, 4> & { return buffer[std::clamp(i, 0, len - 1)]; };
        for (int i = -r; i <= r; ++i)
            for (int k = 0; k < 4; ++k)
                sum[k] += at(i)[k];
        const int n = 2 * r + 1;
        for (int i = 0; i < len; ++i) {
            // The same division applies to alpha and colours, so no colour exceeds its alpha and
            // the pixel stays valid premultiplied ARGB.
            px(i) = qRgba(sum[1] / n, sum[2] / n, sum[3] / n, sum[0] / n);
            // The window slides by one pixel: with r 1, going from pixel 3 to 4 drops pixel 2 and
            // adds pixel 5. The cost per pixel therefore does not grow with the radius.
            const auto &out = at(i - r), &in = at(i + r + 1);
            for (int k = 0; k < 4; ++k)
                sum[k] += in[k] - out[k];
        }
    }
}

// Box radii of three passes whose sum approximates a Gaussian of sigma.
std::array<int, 3> boxRadii(double sigma)
{
    const double ideal = std::sqrt(12.0 * sigma * sigma / 3 + 1);
    int lower = int(std::floor(ideal));
    // Box widths must be odd to have a centre pixel.
    if (lower % 2 == 0)
        --lower;
    const int upper = lower + 2;
    // The number of passes that take the narrower box. For sigma 4.5 the ideal width is about
    // 9.06, lower is 9 and m rounds from 2.925 to 3, so all three radii are 4.
    const double m = std::round((12 * sigma * sigma - 3 * lower * lower - 12 * lower - 9) / (-4.0 * lower - 4));
    std::array<int, 3> radii{};
    for (int i = 0; i < 3; ++i)
        radii[i] = ((i < m ? lower : upper) - 1) / 2;
    return radii;
}

} // namespace

bool BackdropBlur::capturing()
{
    return captureDepth > 0;
}

QImage BackdropBlur::capture(const QWidget *widget, const QRect &rect)
{
    QImage image(rect.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (rect.isEmpty())
        return image;
    // Ordered from the window down to the widget, so that outer layers are painted first and inner
    // ones over them.
    QList<const QWidget *> chain;
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        chain.prepend(w);
        if (w->isWindow())
            break;
    }
    ++captureDepth;
    QPainter painter(&image);
    for (qsizetype level = 0; level + 1 < chain.size(); ++level) {
        QWidget *parent = const_cast<QWidget *>(chain[level]);
        const QWidget *child = chain[level + 1];
        const QRect area(widget->mapTo(parent, rect.topLeft()), rect.size());
        // Without DrawChildren this paints the parent alone; its children follow one by one, up to
        // the branch that holds the widget.
        parent->render(&painter, QPoint(0, 0), QRegion(area), QWidget::DrawWindowBackground);
        // Qt keeps child widgets in stacking order, lowest first, so stopping at the branch leaves
        // out whatever lies above it.
        for (QObject *object : parent->children()) {
            if (object == child)
                break;
            auto *sibling = qobject_cast<QWidget *>(object);
            if (!sibling || sibling->isWindow() || !sibling->isVisible())
                continue;
            const QRect overlap = area & sibling->geometry();
            if (overlap.isEmpty())
                continue;
            // The target is relative to the captured area and the region to the sibling: an
            // overlap at (120, 60) in an area starting at (100, 50) is drawn at (20, 10).
            sibling->render(&painter, overlap.topLeft() - area.topLeft(),
                            QRegion(overlap.translated(-sibling->pos())),
                            QWidget::DrawWindowBackground | QWidget::DrawChildren);
        }
    }
    painter.end();
    --captureDepth;
    return image;
}

QImage BackdropBlur::blur(const QImage &source, double sigma)
{
    if (source.isNull() || sigma <= 0)
        return source;
    // Large sigmas lose nothing visible at a quarter of the resolution and cost far less.
    const int factor = sigma >= 8 ? 4 : 1;
    QImage img = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (factor > 1)
        img = img.scaled(std::max(1, img.width() / factor), std::max(1, img.height() / factor),
                         Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Sigma shrinks with the image: 18 at a quarter of the size becomes 4.5.
    for (int r : boxRadii(sigma / factor)) {
        boxPass(img, r, true);
        boxPass(img, r, false);
    }
    if (factor > 1)
        img = img.scaled(source.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return img;
}

void BackdropBlur::paint(QPainter &painter, const QWidget *widget, const QPainterPath &clip, double sigma)
{
    if (capturing())
        return;
    const QImage blurred = blur(capture(widget, widget->rect()), sigma);
    painter.save();
    // Intersecting keeps a clip the painter already has in force.
    painter.setClipPath(clip, Qt::IntersectClip);
    painter.drawImage(QPoint(0, 0), blurred);
    painter.restore();
}

} // namespace tavimo
