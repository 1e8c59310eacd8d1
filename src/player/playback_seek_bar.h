#pragma once

#include "player/playback_controls_look.h"
#include "player/playback_controls_params.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <optional>

class QTimer;

namespace tavimo {

// The transport bar's slider from 0 to the media's length in milliseconds: position, buffered
// range, optional danmaku heat map, and while dragging a preview picture (asked with a 120 ms
// debounce per 2-second bucket) with the dragged time. Seeks when the user lets go.
class PlaybackSeekBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds previewDebounce{120};
    static constexpr double trackHeight = 4;
    static constexpr double plainHeight = 32;

    explicit PlaybackSeekBar(QWidget *parent = nullptr);

    void setParams(const PlaybackControlsParams &params, const PlaybackControlsLook &look);

    const PlaybackControlsParams &params() const { return m_params; }
    const PlaybackControlsLook &look() const { return m_look; }
    qint64 totalMs() const;
    // The dragged value while scrubbing, else the position; within 0..totalMs.
    double shownMs() const;
    std::optional<double> scrubMs() const { return m_scrubMs; }
    bool previewShown() const;
    // Height the bar asks for: 32, or 28 + 9 Wp / 16 while the preview shows.
    double barHeight() const;
    // The preview box in the bar's coordinates; empty when no preview shows.
    QRectF previewRect() const;
    QRectF trackRect() const;
    std::optional<qint64> previewBucketMs() const { return m_previewBucketMs; }
    bool previewLoading() const { return m_previewLoading; }
    const std::optional<QByteArray> &previewBytes() const { return m_previewBytes; }

    // The drag, as the pointer drives it; values in milliseconds.
    void scrubStart(double value);
    void scrubChange(double value);
    void scrubEnd(double value);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The shown value changed by a drag (the position text follows it).
    void shownChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void scheduleThumbnailRequest(double ms);
    void clearThumbnail();
    QCoro::Task<> fetchPreview(qint64 bucket, quint64 seq);
    double valueAt(double x) const;
    void relayout();
    void paintPreview(QPainter &painter, const QRectF &box);

    PlaybackControlsParams m_params;
    PlaybackControlsLook m_look;
    bool m_dragging = false;
    std::optional<double> m_scrubMs;
    std::optional<QByteArray> m_previewBytes;
    QImage m_previewImage;
    std::optional<qint64> m_previewBucketMs;
    bool m_previewLoading = false;
    QTimer *m_previewTimer;
    quint64 m_previewSeq = 0;
    qint64 m_pendingBucket = 0;
};

} // namespace tavimo
