/*
 * Hands picture pixels between threads in malloc blocks that a QImage borrows. fromImage() copies
 * the pixels into a block, take() wraps that block in a QImage with giveBack() as its cleanup
 * function, and giveBack() pushes the block onto a lock-free list instead of freeing it. The next
 * fromImage() empties the list through reclaim(), so released blocks stay allocated until then.
 */
#include "image_services/handed_picture.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace tavimo {

namespace {

// Memory let go of, linked through its own first bytes, so giving it back allocates nothing.
struct Returned
{
    Returned *next;
};
std::atomic<Returned *> returned{nullptr};

} // namespace

HandedPicture::HandedPicture(HandedPicture &&other) noexcept
    : m_bits(std::exchange(other.m_bits, nullptr)), m_width(other.m_width), m_height(other.m_height),
      m_bytesPerLine(other.m_bytesPerLine), m_format(other.m_format)
{
}

HandedPicture &HandedPicture::operator=(HandedPicture &&other) noexcept
{
    if (this != &other) {
        std::free(m_bits);
        m_bits = std::exchange(other.m_bits, nullptr);
        m_width = other.m_width;
        m_height = other.m_height;
        m_bytesPerLine = other.m_bytesPerLine;
        m_format = other.m_format;
    }
    return *this;
}

HandedPicture::~HandedPicture()
{
    // Never taken (its load was dropped): freed at once, the rare case.
    std::free(m_bits);
}

HandedPicture HandedPicture::fromImage(const QImage &source)
{
    reclaim();
    HandedPicture picture;
    if (source.isNull())
        return picture;
    // A colour table would not travel with the pixels.
    const QImage image = source.colorCount() > 0
        ? source.convertToFormat(source.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32)
        : source;
    const qsizetype bytes = image.sizeInBytes();
    // At least a pointer's size, because giveBack() later writes its link into the block: a 1x1
    // picture of 32-bit pixels has only 4 bytes.
    picture.m_bits = static_cast<uchar *>(std::malloc(std::max<qsizetype>(bytes, sizeof(Returned))));
    if (!picture.m_bits)
        return picture;
    std::memcpy(picture.m_bits, image.constBits(), size_t(bytes));
    picture.m_width = image.width();
    picture.m_height = image.height();
    picture.m_bytesPerLine = image.bytesPerLine();
    picture.m_format = image.format();
    return picture;
}

QImage HandedPicture::take()
{
    if (!m_bits)
        return {};
    // Ownership goes to the image here, so the destructor frees nothing and a second take() gives
    // a null image.
    uchar *bits = std::exchange(m_bits, nullptr);
    return QImage(static_cast<const uchar *>(bits), m_width, m_height, m_bytesPerLine, m_format, &giveBack, bits);
}

void HandedPicture::giveBack(void *bits)
{
    auto *node = static_cast<Returned *>(bits);
    Returned *head = returned.load(std::memory_order_relaxed);
    do {
        // A failed exchange reloads head, so the link is set again on each turn. The release order
        // pairs with the acquire in reclaim(), which must see the link before following it.
        node->next = head;
    } while (!returned.compare_exchange_weak(head, node, std::memory_order_release, std::memory_order_relaxed));
}

void HandedPicture::reclaim()
{
    for (Returned *node = returned.exchange(nullptr, std::memory_order_acquire); node;) {
        Returned *next = node->next;
        std::free(node);
        node = next;
    }
}

} // namespace tavimo
