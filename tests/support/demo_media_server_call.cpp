/*
 * Provides the small helpers the answer groups share and sets up the Call that carries one
 * request. The constructor parses the query, path segments and token once; the groups then compare
 * the lower-case segments with path patterns, while route() uses authorized() to guard the groups
 * that need a login.
 */
#include "demo_media_server_call.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace tavimo::test {

namespace demo_server {

QString isoDate(const QDateTime &when)
{
    return when.toUTC().toString(Qt::ISODateWithMs);
}

// Drops one leading English article, so "The Harbor" sorts as "harbor".
QString sortName(const QString &name)
{
    QString s = name.toLower();
    for (const QString article : {QStringLiteral("the "), QStringLiteral("a "), QStringLiteral("an ")})
        if (s.startsWith(article))
            return s.mid(article.size());
    return s;
}

// Keeps the first 16 hex digits of an MD5 hash, so equal input gives the same tag in every run.
// The separator keeps the pairs "ab", "c" and "a", "bc" apart.
QString tagFor(const QString &id, const QString &kind)
{
    return QString::fromLatin1(
        QCryptographicHash::hash((id + u'|' + kind).toUtf8(), QCryptographicHash::Md5).toHex().left(16));
}

FakeResponse jsonAnswer(const QJsonDocument &doc, int status)
{
    return FakeResponse::json(status, doc.toJson(QJsonDocument::Compact));
}

FakeResponse jsonAnswer(const QJsonObject &o, int status)
{
    return jsonAnswer(QJsonDocument(o), status);
}

FakeResponse errorAnswer(int status, const QString &message)
{
    return FakeResponse::text(status, message.toUtf8());
}

FakeResponse noContent()
{
    FakeResponse r;
    r.status = 204;
    return r;
}

bool truthy(const QString &v)
{
    return v.compare(u"true", Qt::CaseInsensitive) == 0 || v == u"1";
}

QStringList listParam(const QString &value, QChar separator)
{
    QStringList out;
    for (const QString &part : value.split(separator, Qt::SkipEmptyParts))
        if (const QString t = part.trimmed(); !t.isEmpty())
            out.append(t);
    return out;
}

bool containsText(const QStringList &list, const QString &value)
{
    return list.contains(value, Qt::CaseInsensitive);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

qint64 clipSize(const QString &path)
{
    return path.isEmpty() ? 0 : QFileInfo(path).size();
}

} // namespace demo_server

namespace {

// Looks in the token headers, then the query, then the authorization headers. A blank token header
// is passed over, but a query parameter that is present ends the search even when blank.
QString authToken(const RecordedRequest &r, const demo_server::Query &q)
{
    for (const char *name : {"X-Emby-Token", "X-MediaBrowser-Token"})
        if (const QByteArray v = r.header(name); !v.isEmpty())
            return QString::fromUtf8(v);
    for (const char *name : {"api_key", "ApiKey"})
        if (q.has(name))
            return q.value(name);
    static const QRegularExpression tokenPair(QStringLiteral("Token=\"([^\"]*)\""));
    for (const char *name : {"Authorization", "X-Emby-Authorization"}) {
        const auto m = tokenPair.match(QString::fromUtf8(r.header(name)));
        if (m.hasMatch())
            return m.captured(1);
    }
    return {};
}

QStringList lowerCase(const QStringList &parts)
{
    QStringList out;
    for (const QString &part : parts)
        out.append(part.toLower());
    return out;
}

} // namespace

// Members are initialised in the order they are declared, so query must stay declared before
// token, and original before segments. The server and request are held by reference and must
// outlive the call.
DemoMediaServer::Call::Call(DemoMediaServer &server, const Request &request, bool ignorePaging)
    : server(server), request(request), ignorePaging(ignorePaging), query(request.rawQuery),
      method(request.method == "HEAD" ? QByteArray("GET") : request.method),
      original(request.apiPath.split(u'/', Qt::SkipEmptyParts)), segments(lowerCase(original)),
      emby(server.m_options.dialect == Dialect::Emby), base(server.baseUrl().toString()),
      token(authToken(request, query))
{
}

// "{}" stands for exactly one segment of any text. The parts users, {}, views match
// "/Users/42/Views" but not "/Users/42". Other parts must be written in lower case, as the
// segments are.
bool DemoMediaServer::Call::segmentsAre(const QStringList &segments, std::initializer_list<const char *> parts)
{
    if (qsizetype(parts.size()) != segments.size())
        return false;
    int i = 0;
    for (const char *p : parts) {
        if (qstrcmp(p, "{}") != 0 && segments[i] != QLatin1StringView(p))
            return false;
        ++i;
    }
    return true;
}

bool DemoMediaServer::Call::authorized() const
{
    return !token.isEmpty() && server.m_tokens.contains(token);
}

} // namespace tavimo::test
