/*
 * Loads recorded answers as raw bytes and parses JSON into objects for the tests.
 */
#pragma once

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace tavimo::test {

// Server answers recorded in the shapes real servers send, kept under fixtures/.
inline QByteArray fixture(const char *name)
{
    QFile f(QStringLiteral(TAVIMO_EMBY_FIXTURES "/") + QLatin1StringView(name));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", name);
    return f.readAll();
}

// Does not check the parse, so text that is no JSON object gives an empty object.
inline QJsonObject fixtureObject(const char *name)
{
    return QJsonDocument::fromJson(fixture(name)).object();
}

// Aborts on malformed JSON, while valid JSON with another root gives an empty object.
inline QJsonObject parseObject(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad test JSON: %s", qPrintable(error.errorString()));
    return doc.object();
}

} // namespace tavimo::test
