/*
 * Turns raw request bytes into the values the routes work with. The connection calls parseHead()
 * once the head is complete; the service later calls parseBodyObject() and, for settings,
 * settingEntries() on its result. A malformed head gives no value, while a malformed body throws.
 */
#include "app/services/tv_remote/tv_remote_parsing.h"

#include "app/services/tv_remote/tv_remote_values.h"
#include "core/errors.h"

#include <QJsonDocument>
#include <QStringDecoder>

namespace tavimo::tv_remote_parsing {

std::optional<TvRemoteRequest> parseHead(QByteArrayView head)
{
    TvRemoteRequest request;
    const QList<QByteArray> lines = head.toByteArray().split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    // Exactly three parts split by single spaces: "GET /a HTTP/1.1" passes, a doubled space adds
    // an empty fourth part and fails.
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1."))
        return std::nullopt;
    request.method = QString::fromLatin1(requestLine[0]).toUpper();
    const QByteArray target = requestLine[1];
    if (!target.startsWith('/'))
        return std::nullopt;
    // The query is cut off before decoding, so an encoded question mark stays in the path:
    // "/a%3Fb?x=1" gives path "/a?b" and query "x=1".
    const qsizetype q = target.indexOf('?');
    const QByteArray rawPath = q < 0 ? target : target.left(q);
    request.path = QString::fromUtf8(QByteArray::fromPercentEncoding(rawPath));
    if (q >= 0)
        request.query = QUrlQuery(QString::fromUtf8(target.mid(q + 1)));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype colon = line.indexOf(':');
        // Refuses a line with no colon and one with an empty name. Repeated headers are all kept,
        // and header() returns the first.
        if (colon <= 0)
            return std::nullopt;
        request.headers.append({line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
    }
    return request;
}

QJsonObject parseBodyObject(const QByteArray &body, bool *isObject)
{
    // Stateless makes a sequence cut off at the end of the body an error instead of input still
    // waiting for its rest.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(body);
    if (decoder.hasError())
        throw FormatError(QStringLiteral("request body is not UTF-8"));
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        throw FormatError(u"request body is not JSON: " + error.errorString());
    *isObject = doc.isObject();
    // Empty for an array, which is why the caller needs isObject to tell "[]" from "{}".
    return doc.object();
}

SettingEntries settingEntries(const QJsonObject &body, const QByteArray &rawBody)
{
    SettingEntries entries;
    const QJsonValue values = body.value(u"values");
    // An object under "values" wins over "key", even when it is empty.
    if (values.isObject()) {
        // Entries apply in the order sent, which QJsonObject does not keep.
        const QJsonObject object = values.toObject();
        for (const QString &name : tv_remote_values::memberOrder(rawBody, u"values"))
            entries.append({name, object.value(name)});
        return entries;
    }
    // A key without a "value" member gets an explicit null, and a blank key gives no entry.
    if (body.contains(u"key")) {
        const QString key = tv_remote_values::asText(body.value(u"key")).trimmed();
        if (!key.isEmpty())
            entries.append({key, body.contains(u"value") ? body.value(u"value") : QJsonValue(QJsonValue::Null)});
    }
    return entries;
}

} // namespace tavimo::tv_remote_parsing
