/*
 * Draws the transport bar's seek slider and turns a mouse drag into a single seek. The mouse
 * handlers convert x to milliseconds and pass it to the scrub methods, which hold the dragged
 * value in m_scrubMs; while that is set it replaces the player's position in painting and can open
 * the preview above the track. Preview pictures go through a debounce timer and a coroutine, and a
 * sequence number shared by both drops answers that are out of date. Geometry is computed afresh
 * from width and scrub state, so changes to either are followed by relayout().
 */
#include "player/playback_seek_bar.h"

#include "core/guarded_task.h"
#include "player/heatmap_slider_track_shape.h"
#include "player/playback_action_call.h"
#include "player/playback_icons.h"
#include "player/playback_texts.h"
#include "player/ring_thumb_shape.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace tavimo {

namespace {
// Half a thumb is left free at both ends, so the thumb stays inside the widget at the first and
// last position.
constexpr double thumbPadding = RingThumbShape::preferredSize.width() / 2.0;
constexpr double previewMaxWidth = 160;
constexpr double previewRadius = 10;
constexpr double labelRadius = 6;
constexpr double labelInset = 6;
constexpr QRgb previewBackground = 0xFF111111;
constexpr QRgb loadingVeil = 0x44000000;
constexpr QRgb labelBackground = 0xAA000000;
constexpr double disabledOpacity = 0.38;

QColor whiteAt(int alpha)
{
    return QColor(255, 255, 255, alpha);
}
} // namespace

PlaybackSeekBar::PlaybackSeekBar(QWidget *parent) : QWidget(parent), m_previewTimer(new QTimer(this))
{
    m_previewTimer->setObjectName(u"previewTimer"_qs);
    m_previewTimer->setSingleShot(true);
    m_previewTimer->setInterval(previewDebounce);
    // Bucket and sequence number are read when the timer fires, so the request is for the latest
    // bucket scheduled.
    connect(m_previewTimer, &QTimer::timeout, this,
            [this] { startGuarded(fetchPreview(m_pendingBucket, m_previewSeq)); });
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    relayout();
}

void PlaybackSeekBar::setParams(const PlaybackControlsParams &params, const PlaybackControlsLook &look)
{
    m_params = params;
    m_look = look;
    if (!m_params.enabled && m_dragging)
        m_dragging = false;
    relayout();
    update();
}

qint64 PlaybackSeekBar::totalMs() const
{
    // At least 1, because positions are divided by this value and the duration is zero while
    // unknown.
    return std::max<qint64>(1, m_params.duration.count() / 1000);
}

double PlaybackSeekBar::shownMs() const
{
    // The position is cut to whole milliseconds. The clamp also covers a position past the
    // reported duration.
    const double value = m_scrubMs ? *m_scrubMs : double(m_params.position.count() / 1000);
    return std::clamp(value, 0.0, double(totalMs()));
}

bool PlaybackSeekBar::previewShown() const
{
    return m_params.thumbnailAt && m_scrubMs && width() > 0;
}

double PlaybackSeekBar::barHeight() const
{
    if (!previewShown())
        return plainHeight;
    const double wp = std::min(double(width()), previewMaxWidth);
    // The picture is 16:9: at a width of 160 or more it is 90 high and the bar 118; at a width of
    // 80 it is 45 and the bar 73.
    return 28 + 9 * wp / 16;
}

QRectF PlaybackSeekBar::previewRect() const
{
    if (!previewShown())
        return {};
    const double w = width();
    const double wp = std::min(w, previewMaxWidth);
    const double f = std::clamp(shownMs() / double(totalMs()), 0.0, 1.0);
    // Centres the box on the shown value but keeps it inside the bar. With w = 400, the middle
    // gives 200 - 80 = 120, while a tenth gives 40 - 80 = -40 and is held at 0. The inner max
    // keeps the upper bound from falling below the lower one, which std::clamp requires.
    const double left = std::clamp(f * w - wp / 2, 0.0, std::max(w - wp, 0.0));
    return QRectF(left, 0, wp, 9 * wp / 16);
}

QRectF PlaybackSeekBar::trackRect() const
{
    // Measured from the bottom edge, so the track keeps its distance from it when the preview
    // makes the bar taller: the centre is at 16 in the plain bar and at 102 in one of 118.
    const double centerY = barHeight() - plainHeight / 2;
    const double w = std::max(0.0, width() - 2 * thumbPadding);
    return QRectF(thumbPadding, centerY - trackHeight / 2, w, trackHeight);
}

QSize PlaybackSeekBar::sizeHint() const
{
    return QSize(200, int(std::ceil(barHeight())));
}

QSize PlaybackSeekBar::minimumSizeHint() const
{
    return QSize(RingThumbShape::preferredSize.width() * 2, int(std::ceil(barHeight())));
}

void PlaybackSeekBar::relayout()
{
    const int h = int(std::ceil(barHeight()));
    // Setting the height can cause another resizeEvent, which calls back here; the comparison ends
    // that round.
    if (height() != h || minimumHeight() != h)
        setFixedHeight(h);
}

void PlaybackSeekBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The preview's height depends on the width, so a new width may need a new height.
    relayout();
}

double PlaybackSeekBar::valueAt(double x) const
{
    const QRectF track = trackRect();
    if (track.width() <= 0)
        return 0;
    // The inverse of the thumb position in paintEvent. A pointer beyond either end counts as that
    // end; a quarter along the track of an 80 000 ms item gives 20 000.
    const double f = std::clamp((x - track.left()) / track.width(), 0.0, 1.0);
    return f * double(totalMs());
}

void PlaybackSeekBar::mousePressEvent(QMouseEvent *event)
{
    if (!m_params.enabled || event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_dragging = true;
    scrubStart(valueAt(event->position().x()));
}

void PlaybackSeekBar::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging)
        scrubChange(valueAt(event->position().x()));
}

void PlaybackSeekBar::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_dragging)
        return;
    m_dragging = false;
    scrubEnd(valueAt(event->position().x()));
}

void PlaybackSeekBar::scrubStart(double value)
{
    if (!m_params.enabled)
        return;
    if (m_params.onScrubStart)
        m_params.onScrubStart();
    // From here on shownMs() returns the dragged value and previewShown() can become true, so this
    // precedes relayout().
    m_scrubMs = value;
    scheduleThumbnailRequest(value);
    relayout();
    update();
    emit shownChanged();
}

void PlaybackSeekBar::scrubChange(double value)
{
    // Without a scrub begun by scrubStart there is nothing to change.
    if (!m_params.enabled || !m_scrubMs)
        return;
    m_scrubMs = value;
    scheduleThumbnailRequest(value);
    relayout();
    update();
    emit shownChanged();
}

void PlaybackSeekBar::scrubEnd(double value)
{
    if (!m_params.enabled || !m_scrubMs)
        return;
    if (m_params.onScrubEnd)
        m_params.onScrubEnd();
    // Clearing the value before relayout() hides the preview and lets the bar shrink to its plain
    // height. The shown value returns to the player's position until the seek takes effect.
    m_scrubMs.reset();
    clearThumbnail();
    relayout();
    update();
    emit shownChanged();
    // Rounded to a whole millisecond, then scaled: 12345.6 becomes 12 346 000 microseconds.
    const std::chrono::microseconds target(std::llround(value) * 1000);
    // A failing seek is the page's to handle; here it only reaches the log.
    startGuarded(call1(m_params.onSeek, target));
}

void PlaybackSeekBar::scheduleThumbnailRequest(double ms)
{
    if (!m_params.thumbnailAt)
        return;
    // Integer division rounds down to the 2-second step: 12 345 gives 6 * 2000 = 12 000.
    const qint64 bucket = std::llround(ms) / 2000 * 2000;
    // The same bucket is not asked again while its answer is pending or present. After an answer
    // without bytes neither holds, so a further move within the bucket tries again.
    if (m_previewBucketMs == bucket && (m_previewBytes || m_previewLoading))
        return;
    m_previewTimer->stop();
    // A fetch already under way holds the old number, so its late answer is discarded instead of
    // appearing under the new bucket.
    ++m_previewSeq;
    m_previewBucketMs = bucket;
    m_previewBytes.reset();
    m_previewImage = QImage();
    m_previewLoading = true;
    m_pendingBucket = bucket;
    // Starting again after the stop above restarts the whole delay, so a quick drag across several
    // buckets asks for the last one.
    m_previewTimer->start();
    update();
}

void PlaybackSeekBar::clearThumbnail()
{
    m_previewTimer->stop();
    // Outdates a running fetch, which would otherwise fill the preview state again after the drag
    // has ended.
    ++m_previewSeq;
    m_previewBucketMs.reset();
    m_previewBytes.reset();
    m_previewImage = QImage();
    m_previewLoading = false;
}

QCoro::Task<> PlaybackSeekBar::fetchPreview(qint64 bucket, quint64 seq)
{
    QPointer<PlaybackSeekBar> self(this);
    // A copy, because setParams() may replace m_params while the request is suspended, and the
    // callable must outlive the task it started.
    const PlaybackThumbnailSource source = m_params.thumbnailAt;
    std::optional<QByteArray> bytes;
    if (source) {
        try {
            QCoro::Task<std::optional<QByteArray>> asking = source(std::chrono::milliseconds(bucket));
            bytes = co_await std::move(asking);
        } catch (...) {
            // A failed request counts as having no picture; the placeholder is shown.
            bytes.reset();
        }
    }
    // The widget may be gone after the await, so self is tested before any member is read.
    if (!self || m_previewSeq != seq)
        co_return;
    // Bytes that do not decode are kept as well: the image stays null and the placeholder is
    // painted, but the bucket counts as answered and is not asked again.
    m_previewBytes = bytes;
    m_previewLoading = false;
    if (bytes) {
        const QImage decoded = QImage::fromData(*bytes);
        if (!decoded.isNull())
            m_previewImage = decoded;
    }
    update();
}

void PlaybackSeekBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The opacity stays on the painter, so it dims track and thumb together.
    if (!m_params.enabled)
        painter.setOpacity(disabledOpacity);

    const QRectF track = trackRect();
    const double total = double(totalMs());
    const double buffered = std::clamp(double(m_params.buffered.count() / 1000), 0.0, total);
    SeekTrack seek;
    seek.rect = track;
    seek.thumbX = track.left() + shownMs() / total * track.width();
    seek.secondaryX = track.left() + buffered / total * track.width();
    seek.active = m_look.accent;
    seek.secondary = m_look.bufferedTrack;
    seek.inactive = m_look.inactiveTrack;
    if (m_params.showHeatmap && !m_params.heatmap.isEmpty())
        HeatmapSliderTrackShape{m_params.heatmap, m_look.accent}.paint(painter, seek);
    else
        seek.paint(painter);
    RingThumbShape{.ringColor = m_look.ringColor()}.paint(painter, QPointF(seek.thumbX, track.center().y()),
                                                          m_look.accent);

    if (previewShown())
        paintPreview(painter, previewRect());
}

void PlaybackSeekBar::paintPreview(QPainter &painter, const QRectF &box)
{
    // Clip, font, pen and brush are changed below; restore() gives the caller its painter back.
    painter.save();
    QPainterPath clip;
    clip.addRoundedRect(box, previewRadius, previewRadius);
    painter.setClipPath(clip);
    painter.fillRect(box, QColor::fromRgba(previewBackground));
    if (m_previewBytes && !m_previewImage.isNull()) {
        // Cover the box, cropping what overflows.
        const QSizeF scaled = QSizeF(m_previewImage.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
        // Centred, so both overflowing sides lose the same amount: a 320 x 240 picture scales to
        // 160 x 120 in a 160 x 90 box and loses 15 at top and bottom.
        const QRectF target(box.center().x() - scaled.width() / 2, box.center().y() - scaled.height() / 2,
                            scaled.width(), scaled.height());
        painter.drawImage(target, m_previewImage);
    } else {
        const int iconSize = 24;
        painter.drawPixmap(QPointF(box.center().x() - iconSize / 2.0, box.center().y() - iconSize / 2.0),
                           playbackPixmap(PlaybackIcon::Image, whiteAt(0x8A), iconSize, 0, devicePixelRatioF()));
    }
    if (m_previewLoading) {
        painter.fillRect(box, QColor::fromRgba(loadingVeil));
        painter.setPen(QPen(whiteAt(0xB3), 2));
        painter.setBrush(Qt::NoBrush);
        // Qt counts arcs in sixteenths of a degree, from three o'clock and anticlockwise: this one
        // starts at the top and leaves a quarter open.
        painter.drawArc(QRectF(box.center().x() - 9, box.center().y() - 9, 18, 18), 90 * 16, 270 * 16);
    }

    QFont font = this->font();
    font.setPixelSize(11);
    painter.setFont(font);
    const QString text = playbackClockText(std::llround(shownMs()));
    const QSizeF textSize = QFontMetricsF(font).size(Qt::TextSingleLine, text);
    // The added 12 and 4 are padding, 6 on the left and right and 2 above and below the text; the
    // label sits labelInset away from the box's lower right corner.
    const QRectF label(box.right() - labelInset - textSize.width() - 12, box.bottom() - labelInset - textSize.height() - 4,
                       textSize.width() + 12, textSize.height() + 4);
    painter.setBrush(QColor::fromRgba(labelBackground));
    painter.setPen(Qt::NoPen);
    std::optional<std::pair<QColor, double>> border;
    QColor accentBorder = m_look.accent;
    accentBorder.setAlphaF(0.65f);
    if (m_look.templ == UiTemplate::NeonHud)
        border = {{accentBorder, 1.0}};
    else if (m_look.templ == UiTemplate::PixelArcade)
        border = {{accentBorder, 1.2}};
    else if (m_look.templ == UiTemplate::MangaStoryboard)
        border = {{QColor(255, 255, 255, 89), 1.0}};
    if (border)
        painter.setPen(QPen(border->first, border->second));
    painter.drawRoundedRect(label, labelRadius, labelRadius);
    painter.setPen(Qt::white);
    painter.drawText(label, Qt::AlignCenter, text);
    painter.restore();
}

} // namespace tavimo
