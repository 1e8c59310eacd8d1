#pragma once

#include <QImage>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <memory>

namespace tavimo {

// A picture with an ordered list of addresses: the first is loaded through the cover cache with
// the shared user agent; when it fails, the next is tried once the current frame is drawn, and
// only one address is requested at a time. A new list (as joined text) starts again at the first.
class CoverCandidateImage
{
public:
    explicit CoverCandidateImage(QWidget *owner);
    ~CoverCandidateImage();

    // Trimmed, blank ones dropped. With a fill size, that size is taken first (see setFillSize).
    void setCandidates(const QStringList &candidates);
    void setCandidates(const QStringList &candidates, QSize fillSize);
    // The device pixel size the picture is shown at: pictures come cropped and scaled to it,
    // off the GUI thread. A new size asks for the current address again at that size, showing
    // the picture it has until then. Empty: the picture as stored.
    void setFillSize(QSize size);
    QSize fillSize() const { return m_fillSize; }
    const QStringList &candidates() const { return m_candidates; }
    int index() const { return m_index; }
    // The loaded picture of the current address, or null while it loads or after it failed.
    const QImage *image() const { return m_loaded ? &m_image : nullptr; }
    bool failed() const { return m_failed; }

private:
    void startCurrent(bool keepShown = false);
    void onResult(quint64 generation, bool ok, QImage image);

    QPointer<QWidget> m_owner;
    QStringList m_candidates;
    int m_index = 0;
    bool m_loaded = false;
    bool m_failed = false;
    QImage m_image;
    QSize m_fillSize;
    quint64 m_generation = 0;
    // Cleared when this goes, so late answers find nothing to touch.
    std::shared_ptr<CoverCandidateImage *> m_alive;
};

} // namespace tavimo
