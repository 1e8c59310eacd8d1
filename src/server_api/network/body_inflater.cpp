#include "server_api/network/body_inflater.h"

#include <zlib.h>

namespace tavimo {

struct BodyInflater::Stream
{
    z_stream z{};
};

BodyInflater::BodyInflater(bool gzip) : m_stream(std::make_unique<Stream>()), m_gzip(gzip) {}

BodyInflater::~BodyInflater()
{
    if (m_started)
        inflateEnd(&m_stream->z);
}

bool BodyInflater::start(QByteArrayView head)
{
    // gzip: a gzip or zlib header, told apart by zlib. deflate means zlib framing, yet some servers
    // send the raw stream: a zlib header is method 8 with a check value that divides by 31.
    int windowBits = 15 + 32;
    if (!m_gzip) {
        const auto b0 = uchar(head[0]), b1 = uchar(head[1]);
        windowBits = (b0 & 0x0f) == 8 && ((b0 << 8) | b1) % 31 == 0 ? 15 : -15;
    }
    if (inflateInit2(&m_stream->z, windowBits) != Z_OK) {
        m_error = QStringLiteral("Decompressing the body failed (out of memory)");
        return false;
    }
    m_started = true;
    return true;
}

BodyInflater::Fed BodyInflater::feed(QByteArrayView compressed, qint64 pieceBytes, qint64 budget,
                                     const std::function<bool(QByteArray)> &take)
{
    m_received += compressed.size();
    if (!m_pending.isEmpty()) {
        m_pending.append(compressed);
        compressed = m_pending;
    }
    if (compressed.isEmpty())
        return Fed::More;
    if (!m_started) {
        m_head.append(compressed);
        if (m_head.size() < 2)
            return Fed::More;
        if (!start(m_head))
            return Fed::Damaged;
        compressed = m_head;
    }
    z_stream &z = m_stream->z;
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(compressed.data()));
    z.avail_in = uInt(compressed.size());
    qint64 handed = 0;
    for (;;) {
        // Bytes after a stream's end start another (gzip allows members in a row).
        if (m_ended && z.avail_in > 0) {
            inflateReset(&z);
            m_ended = false;
        }
        if (handed >= budget && z.avail_in > 0) {
            // Copied before it replaces the buffer the input may point into.
            m_pending = QByteArray(reinterpret_cast<const char *>(z.next_in), z.avail_in);
            m_head.clear();
            return Fed::More;
        }
        QByteArray out(pieceBytes, Qt::Uninitialized);
        z.next_out = reinterpret_cast<Bytef *>(out.data());
        z.avail_out = uInt(out.size());
        const uInt inBefore = z.avail_in;
        const int rc = inflate(&z, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) {
            m_ended = true;
        } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
            m_error = u"Decompressing the body failed (" + QString::fromLatin1(z.msg ? z.msg : "damaged data")
                + u')';
            return Fed::Damaged;
        }
        const qint64 produced = pieceBytes - z.avail_out;
        if (produced > 0) {
            out.truncate(produced);
            handed += produced;
            if (!take(std::move(out)))
                return Fed::Stopped;
        }
        if ((z.avail_in == 0 && z.avail_out > 0) || (produced == 0 && z.avail_in == inBefore))
            break;
    }
    m_head.clear();
    m_pending.clear();
    return Fed::More;
}

bool BodyInflater::complete() const
{
    return m_received == 0 || m_ended;
}

} // namespace tavimo
