#pragma once

#include <QImage>

namespace tavimo {

// The pixels of a picture made on a worker thread, handed to the interface thread in memory
// that goes back to the workers to be freed. A picture freed by the interface thread in a
// worker's heap would take that heap's lock, which the worker may hold while the machine has
// put it off; so the workers free what the interface thread let go of when they next decode.
class HandedPicture
{
public:
    HandedPicture() = default;
    HandedPicture(HandedPicture &&other) noexcept;
    HandedPicture &operator=(HandedPicture &&other) noexcept;
    HandedPicture(const HandedPicture &) = delete;
    HandedPicture &operator=(const HandedPicture &) = delete;
    ~HandedPicture();

    // On the worker: the picture's pixels copied into memory of its own; the memory the
    // receivers let go of since is freed first.
    static HandedPicture fromImage(const QImage &image);
    // On the receiving thread: an image over the pixels (null for a null picture). When its
    // last copy goes, the memory waits for a worker to free it.
    QImage take();
    // Frees what the receivers let go of; runs on a worker.
    static void reclaim();

private:
    static void giveBack(void *bits);

    uchar *m_bits = nullptr;
    int m_width = 0;
    int m_height = 0;
    qsizetype m_bytesPerLine = 0;
    QImage::Format m_format = QImage::Format_Invalid;
};

} // namespace tavimo
