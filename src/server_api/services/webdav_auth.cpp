/*
 * Reads the challenges of a 401 answer and turns the stored credentials into the next request's
 * Authorization value. updateFromChallenges parses the headers into schemes and parameters, keeps
 * the first Digest challenge it can answer or notes that Basic was asked for, and reports whether
 * a retry makes sense. buildAuthorizationHeader then works from that state, so a 401 has to pass
 * through the first before the second can give a better answer. Both change the object: one resets
 * the nonce count and client nonce, the other advances the count and records that Basic went out.
 */
#include "server_api/services/webdav_auth.h"

#include "core/trim_text.h"
#include "server_api/services/webdav_api_exception.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringList>

namespace tavimo {

namespace {

inline constexpr QLatin1StringView hexDigits{"0123456789abcdef"};
constexpr int clientNonceLength = 16;

// The lower-case hex form matters, because Digest hashes the text of earlier hashes again rather
// than their raw bytes.
QString md5Hex(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString quoted(const QString &value)
{
    QString escaped = value;
    // Backslashes are doubled before quotes are escaped; in the other order the backslash added
    // for a quote would itself be doubled. The value a"b becomes "a\"b" with its outer quotes.
    escaped.replace(u'\\', QStringLiteral("\\\\"));
    escaped.replace(u'"', QStringLiteral("\\\""));
    return u'"' + escaped + u'"';
}

// Splits at commas outside quoted strings; the quotes stay in the pieces. An escaped quote
// inside a quoted string does not end it.
QStringList splitOutsideQuotes(QStringView text)
{
    QStringList pieces;
    bool inside = false;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (inside && text[i] == u'\\')
            ++i;
        else if (text[i] == u'"')
            inside = !inside;
        else if (text[i] == u',' && !inside) {
            pieces.append(text.mid(start, i - start).toString());
            start = i + 1;
        }
    }
    // The rest is appended even when empty, so empty text or a trailing comma gives an empty
    // piece; both callers drop those.
    pieces.append(text.mid(start).toString());
    return pieces;
}

// Qt joins repeated "www-authenticate" headers with ", ", so one value may hold several
// challenges. A piece that opens with a bare token not followed by "=" starts a new one.
QStringList splitJoinedChallenges(QStringView value)
{
    static const QRegularExpression schemeStart(QStringLiteral("^[!#$%&'*+.^_`|~0-9A-Za-z-]+(?:\\s+(?!=)|$)"));
    QStringList challenges;
    for (const QString &raw : splitOutsideQuotes(value)) {
        const QString piece = trimText(raw);
        if (piece.isEmpty())
            continue;
        // For Digest realm="a, b", nonce="x", Basic realm="c" the pieces are Digest realm="a, b",
        // then nonce="x", then Basic realm="c". The second has "=" right after its token and is
        // joined back to the first, while the third opens a new challenge. The first piece opens
        // one whatever it looks like, so last() below has an element.
        if (challenges.isEmpty() || schemeStart.match(piece).hasMatch())
            challenges.append(piece);
        else
            challenges.last() += u", " + piece;
    }
    return challenges;
}

bool isSupportedAlgorithm(const QString &algorithm)
{
    return algorithm.compare(u"md5", Qt::CaseInsensitive) == 0
        || algorithm.compare(u"md5-sess", Qt::CaseInsensitive) == 0;
}

} // namespace

std::optional<WebDavAuth::DigestChallenge> WebDavAuth::DigestChallenge::fromParams(const QMap<QString, QString> &params)
{
    DigestChallenge c;
    c.realm = trimText(params.value(QStringLiteral("realm")));
    c.nonce = trimText(params.value(QStringLiteral("nonce")));
    // Both values enter every digest, so a challenge lacking either cannot be answered.
    if (c.realm.isEmpty() || c.nonce.isEmpty())
        return std::nullopt;
    const QString opaque = trimText(params.value(QStringLiteral("opaque")));
    if (!opaque.isEmpty())
        c.opaque = opaque;
    c.algorithm = trimText(params.value(QStringLiteral("algorithm")));
    if (c.algorithm.isEmpty())
        c.algorithm = QStringLiteral("MD5");
    // Any algorithm other than MD5-sess lands on Md5 here, even one that is not MD5 at all.
    // updateFromChallenges checks the algorithm text before it stores the challenge, so kind is
    // only used for the two supported forms.
    c.kind = c.algorithm.compare(u"md5-sess", Qt::CaseInsensitive) == 0 ? Kind::Md5Sess : Kind::Md5;

    QStringList offered;
    for (const QString &item : params.value(QStringLiteral("qop")).split(u',')) {
        const QString q = trimText(item).toLower();
        if (!q.isEmpty())
            offered.append(q);
    }
    // Plain "auth" wins wherever it stands: "auth-int, auth" gives "auth". With only "auth-int"
    // that value is kept, so that updateFromChallenges can name it in its refusal. No qop at all
    // leaves the field unset, which selects the shorter response formula.
    if (offered.contains(u"auth"))
        c.qop = QStringLiteral("auth");
    else if (!offered.isEmpty())
        c.qop = offered.first();
    return c;
}

WebDavAuth::WebDavAuth(QString username, QString password)
    : m_username(std::move(username)), m_password(std::move(password))
{
}

QString WebDavAuth::randomHex()
{
    QString out;
    out.reserve(clientNonceLength);
    for (int i = 0; i < clientNonceLength; ++i)
        out += QChar(hexDigits[QRandomGenerator::system()->bounded(16)]);
    return out;
}

std::optional<QString> WebDavAuth::buildAuthorizationHeader(QByteArrayView method, const QUrl &uri)
{
    // Trimming only decides whether there is a username; the header and the hashes use it as it
    // was given.
    if (trimText(m_username).isEmpty())
        return std::nullopt;
    if (!m_challenge) {
        // Over plain http the password goes out only once the server asked for Basic: a Digest
        // server then never sees it.
        if (!m_basicChallenged && uri.scheme().compare(u"https", Qt::CaseInsensitive) != 0)
            return std::nullopt;
        // Set when the header is built, not when an answer arrives; updateFromChallenges reads it
        // to tell a first Basic request from a refused password.
        m_basicSent = true;
        const QByteArray pair = (m_username + u':' + m_password).toUtf8();
        return QString(u"Basic " + QString::fromLatin1(pair.toBase64()));
    }

    const DigestChallenge &c = *m_challenge;
    // Each header uses up one count, so the first after a new challenge carries 1. The server
    // expects the count to rise for a given nonce, hence one call for each request sent.
    ++m_nonceCount;
    if (m_clientNonce.isEmpty())
        m_clientNonce = randomHex();
    // Eight hex digits padded with zeros: a count of 26 becomes 0000001a. The same text goes into
    // the hash and the nc parameter.
    const QString nc = QStringLiteral("%1").arg(m_nonceCount, 8, 16, QLatin1Char('0'));
    // The encoded path and query are hashed and also sent as uri, so both must come from this one
    // string. They have to match the request target as it goes out: /dav/a%20b?x=1, not the
    // decoded form.
    QString digestUri = uri.path(QUrl::FullyEncoded);
    if (uri.hasQuery())
        digestUri += u'?' + uri.query(QUrl::FullyEncoded);
    const QString methodText = QString::fromLatin1(method);

    QString ha1 = md5Hex(m_username + u':' + c.realm + u':' + m_password);
    // MD5-sess mixes both nonces into the first hash, so the client nonce sent as cnonce must be
    // the one used here.
    if (c.kind == DigestChallenge::Kind::Md5Sess)
        ha1 = md5Hex(ha1 + u':' + c.nonce + u':' + m_clientNonce);
    const QString ha2 = md5Hex(methodText + u':' + digestUri);
    // With a qop, the count and client nonce are part of the hash and must be sent along below;
    // without one, the server can check the response from its own nonce alone.
    const QString response = c.qop
        ? md5Hex(ha1 + u':' + c.nonce + u':' + nc + u':' + m_clientNonce + u':' + *c.qop + u':' + ha2)
        : md5Hex(ha1 + u':' + c.nonce + u':' + ha2);

    QStringList parts{
        u"username=" + quoted(m_username),
        u"realm=" + quoted(c.realm),
        u"nonce=" + quoted(c.nonce),
        u"uri=" + quoted(digestUri),
        u"response=" + quoted(response),
        u"algorithm=" + quoted(c.algorithm),
    };
    if (c.opaque)
        parts.append(u"opaque=" + quoted(*c.opaque));
    if (c.qop) {
        parts.append(u"qop=" + *c.qop);
        parts.append(u"nc=" + nc);
        parts.append(u"cnonce=" + quoted(m_clientNonce));
    }
    return QString(u"Digest " + parts.join(QStringLiteral(", ")));
}

bool WebDavAuth::updateFromChallenges(const QList<QByteArray> &values)
{
    if (trimText(m_username).isEmpty())
        return false;
    QString refusal;
    const QList<AuthChallenge> challenges = parseChallenges(values);
    bool basicOffered = false;
    // The first Digest challenge that can be answered wins over Basic, even when Basic is listed
    // before it. Unsupported ones are passed over, with only the first reason kept.
    for (const AuthChallenge &challenge : challenges) {
        basicOffered = basicOffered || challenge.scheme == AuthScheme::Basic;
        if (challenge.scheme != AuthScheme::Digest)
            continue;
        const std::optional<DigestChallenge> digest = DigestChallenge::fromParams(challenge.params);
        if (!digest)
            continue;
        // Answering these with plain MD5 could never succeed and would hide the real reason.
        if (!isSupportedAlgorithm(digest->algorithm)) {
            if (refusal.isEmpty())
                refusal = u"WebDAV Digest algorithm not supported: " + digest->algorithm;
            continue;
        }
        if (digest->qop && *digest->qop != u"auth") {
            if (refusal.isEmpty())
                refusal = u"WebDAV Digest qop not supported: " + *digest->qop;
            continue;
        }
        m_challenge = digest;
        // The count belongs to the nonce, so a new challenge starts it again along with a new
        // client nonce. A later Digest challenge returns true again; no limit on retries is kept
        // here.
        m_nonceCount = 0;
        m_clientNonce = randomHex();
        return true;
    }
    // A Basic challenge answers requests that went out without credentials (plain http, before
    // the server asked). Once the password has gone out as Basic (with the first request over
    // https), a Basic challenge means it was refused: sending it again would only count twice
    // against the server's lockout.
    if (basicOffered && !m_challenge && !m_basicSent) {
        m_basicChallenged = true;
        return true;
    }
    // Thrown only after the whole list gave neither a usable Digest nor a Basic attempt still
    // open, so an unsupported form does no harm beside one that works.
    if (!refusal.isEmpty())
        throw WebDavApiException(refusal, 401);
    return false;
}

QList<WebDavAuth::AuthChallenge> WebDavAuth::parseChallenges(const QList<QByteArray> &values)
{
    QList<AuthChallenge> out;
    for (const QByteArray &value : values) {
        for (const QString &text : splitJoinedChallenges(QString::fromUtf8(value))) {
            // A challenge without a space is a bare scheme name and keeps empty parameters; for
            // Digest, fromParams then rejects it.
            const qsizetype space = text.indexOf(u' ');
            const QString scheme = trimText(space < 0 ? text : text.left(space)).toLower();
            AuthChallenge challenge;
            if (scheme == u"digest")
                challenge.scheme = AuthScheme::Digest;
            else if (scheme == u"basic")
                challenge.scheme = AuthScheme::Basic;
            else
                continue;
            if (space >= 0)
                challenge.params = parseAuthParams(QStringView(text).mid(space + 1));
            out.append(challenge);
        }
    }
    return out;
}

QMap<QString, QString> WebDavAuth::parseAuthParams(QStringView text)
{
    QMap<QString, QString> params;
    for (const QString &raw : splitOutsideQuotes(text)) {
        const QString piece = trimText(raw);
        // Only the first "=" separates name from value, so nonce="abc==" keeps its padding. Pieces
        // without "=" or without a name are dropped.
        const qsizetype eq = piece.indexOf(u'=');
        if (piece.isEmpty() || eq <= 0)
            continue;
        const QString name = trimText(QStringView(piece).left(eq)).toLower();
        QString value = trimText(QStringView(piece).mid(eq + 1));
        if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"')) {
            // A quoted string's escapes are undone, or a realm holding a backslash or quote
            // would enter the digest differently from the server's.
            const QStringView inner = QStringView(value).mid(1, value.size() - 2);
            QString unescaped;
            for (qsizetype i = 0; i < inner.size(); ++i) {
                if (inner[i] == u'\\' && i + 1 < inner.size())
                    ++i;
                unescaped += inner[i];
            }
            value = unescaped;
        }
        // A repeated name keeps its last value.
        params.insert(name, value);
    }
    return params;
}

} // namespace tavimo
