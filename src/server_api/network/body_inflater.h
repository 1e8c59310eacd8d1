#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <memory>

class QNetworkReply;

namespace tavimo {

// Inflates a gzip or deflate body piece by piece as it arrives, handing on pieces of a bounded size,
// so that neither a long body nor a small one that inflates hugely is ever held whole. Knows whether
// the stream reached its end, which the library's own inflation does not tell.
class BodyInflater
{
public:
    enum class Fed {
        More,    // all input taken; more may follow
        Stopped, // the taker refused a piece
        Damaged, // the bytes are not a stream of this coding (error() says why)
    };

    // Null when the reply's body is not to be inflated here: the client did not ask for the
    // compression itself, or the server chose none or one other than gzip and deflate.
    static std::unique_ptr<BodyInflater> forReply(const QNetworkReply *reply);

    explicit BodyInflater(bool gzip);
    ~BodyInflater();
    BodyInflater(const BodyInflater &) = delete;
    BodyInflater &operator=(const BodyInflater &) = delete;

    Fed feed(QByteArrayView compressed, qint64 pieceBytes, const std::function<bool(QByteArray)> &take);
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
    QByteArray m_head; // a deflate body's first bytes, until they tell zlib framing from raw
    QString m_error;
};

} // namespace tavimo
