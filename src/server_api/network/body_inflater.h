#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <memory>

namespace tavimo {

// Inflates a gzip or deflate body piece by piece as it arrives, handing on pieces of a bounded size,
// so that neither a long body nor a small one that inflates hugely is ever held whole. Knows whether
// the stream reached its end, which the library's own inflation does not tell.
class BodyInflater
{
public:
    enum class Fed {
        More,    // all input taken, or the budget spent with input left (hasPending()); more may follow
        Stopped, // the taker refused a piece
        Damaged, // the bytes are not a stream of this coding (error() says why)
    };

    explicit BodyInflater(bool gzip);
    ~BodyInflater();
    BodyInflater(const BodyInflater &) = delete;
    BodyInflater &operator=(const BodyInflater &) = delete;

    // Stops handing on pieces once `budget` bytes have gone out, keeping the input it has not
    // inflated yet for the next call, which may then bring no new input.
    Fed feed(QByteArrayView compressed, qint64 pieceBytes, qint64 budget, const std::function<bool(QByteArray)> &take);
    bool hasPending() const { return !m_pending.isEmpty(); }
    // The body so far is whole: nothing came, or the last stream reached its end.
    bool complete() const;
    QString error() const { return m_error; }

private:
    bool start(QByteArrayView head);

    struct Stream;
    std::unique_ptr<Stream> m_stream;
    bool m_gzip;
    bool m_started = false;
    bool m_ended = false;
    qint64 m_received = 0;
    QByteArray m_head;    // a deflate body's first bytes, until they tell zlib framing from raw
    QByteArray m_pending; // input left when the last call's budget ran out
    QString m_error;
};

} // namespace tavimo
