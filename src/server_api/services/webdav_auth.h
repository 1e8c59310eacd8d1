#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringView>
#include <QUrl>

#include <optional>

namespace tavimo {

// Credentials and Digest state of one WebDAV client. Sends Basic until a server demands Digest,
// then answers the stored Digest challenge with an increasing nonce count.
class WebDavAuth
{
public:
    enum class AuthScheme { None, Basic, Digest };

    struct AuthChallenge
    {
        AuthScheme scheme = AuthScheme::None;
        QMap<QString, QString> params; // lower-case names
    };

    struct DigestChallenge
    {
        enum class Kind { Md5, Md5Sess };
        QString realm;
        QString nonce;
        std::optional<QString> opaque;
        QString algorithm; // the challenge's own text, "MD5" when it names none
        Kind kind = Kind::Md5;
        std::optional<QString> qop;

        // None when realm or nonce is missing.
        static std::optional<DigestChallenge> fromParams(const QMap<QString, QString> &params);
    };

    WebDavAuth(QString username, QString password);

    const QString &username() const { return m_username; }
    bool hasDigestChallenge() const { return m_challenge.has_value(); }

    // The "Authorization" value for one request, or none without a username. Basic goes out
    // before any challenge only over https.
    std::optional<QString> buildAuthorizationHeader(QByteArrayView method, const QUrl &uri);

    // Takes the "www-authenticate" values of a 401 answer (several challenges joined in one value
    // are read separately) and tells whether a retry with new credentials makes sense. Throws
    // WebDavApiException when the server offers only Digest forms this client cannot answer
    // (an algorithm other than MD5 or MD5-sess, or a qop without "auth").
    bool updateFromChallenges(const QList<QByteArray> &values);

    static QList<AuthChallenge> parseChallenges(const QList<QByteArray> &values);
    static QMap<QString, QString> parseAuthParams(QStringView text);

private:
    static QString randomHex();

    QString m_username;
    QString m_password;
    std::optional<DigestChallenge> m_challenge;
    // The server asked for Basic; until then plain http requests carry no credentials.
    bool m_basicChallenged = false;
    // The password has gone out as Basic at least once.
    bool m_basicSent = false;
    int m_nonceCount = 0;
    QString m_clientNonce;
};

} // namespace tavimo
