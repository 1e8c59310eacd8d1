/*
 * Builds plugin manifests, pages and slots as JSON objects for the plugin tests. The builders
 * return a complete object, which a test then alters in one place, and jsonBytes turns it into the
 * bytes that are served or parsed. Sizes and digests are computed from the real content, so a
 * manifest agrees with its files until a test breaks that on purpose.
 */
#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QString>

#include <functional>

namespace tavimo::test {

inline QString sha256Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// JSON text with every "\"__REAL__\"" turned into the real-number literal 1.0, which the JSON
// classes cannot write themselves.
inline QByteArray jsonBytes(const QJsonObject &object)
{
    // The replacement runs over the finished text, quotes included, so the placeholder may stand
    // as a value but not as a member name, where a bare 1.0 would be invalid JSON.
    QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
    bytes.replace("\"__REAL__\"", "1.0");
    return bytes;
}

inline QJsonObject fileEntry(const QString &path, const QByteArray &content)
{
    return {{"path", path}, {"size", content.size()}, {"sha256", sha256Hex(content)}};
}

// A valid pc manifest with one entry script; files maps each path to its content.
inline QJsonObject baseManifest(const QString &id = "com.example.demo", const QString &version = "1.0.0",
                                const QMap<QString, QByteArray> &files = {{"main.js", "ok;"}})
{
    // QMap iterates in key order, so lib/util.js comes before main.js however the caller lists
    // them, and two calls with equal maps give equal bytes.
    QJsonArray entries;
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        entries.append(fileEntry(it.key(), it.value()));
    return {{"schemaVersion", 1},
            {"apiVersion", 1},
            {"id", id},
            {"name", "Demo"},
            {"description", "A demo plugin"},
            {"version", version},
            {"minHostVersion", "0.1.0"},
            {"targets", QJsonArray{"pc"}},
            {"entry", QJsonObject{{"pc", QJsonObject{{"script", "main.js"}}}}},
            {"files", entries}};
}

// Edits the default manifest in place before it is serialised. The function must be callable: an
// empty std::function throws here.
inline QByteArray manifestWith(const std::function<void(QJsonObject &)> &change)
{
    QJsonObject m = baseManifest();
    change(m);
    return jsonBytes(m);
}

inline QJsonObject validPage(const QString &id = "home", const QString &route = "/plugin/home")
{
    return {{"id", id}, {"title", "Home"}, {"route", route}, {"render", "render"}, {"onEvent", "onEvent"}};
}

inline QJsonObject validSlot(const QString &id = "s1", const QString &slotId = "detail.hero.actions")
{
    return {{"id", id}, {"title", "Slot"}, {"slotId", slotId}, {"render", "render"}, {"onEvent", "onEvent"}};
}

} // namespace tavimo::test
