#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1StringView>
#include <QString>

#include <initializer_list>
#include <optional>
#include <utility>

namespace tavimo::json {

// Readers for server JSON. "Strict" readers treat absent and null alike and throw FormatError
// (naming the record and the key) when the value is of another kind.
QString text(const QJsonObject &o, QLatin1StringView key, QLatin1StringView record);
std::optional<QString> optText(const QJsonObject &o, QLatin1StringView key, QLatin1StringView record);
// A JSON number with an integral value; Qt's parser does not keep the written form, so 12.0 counts.
std::optional<qint64> optWhole(const QJsonObject &o, QLatin1StringView key, QLatin1StringView record);
qint64 whole(const QJsonObject &o, QLatin1StringView key, QLatin1StringView record, qint64 fallback = 0);
std::optional<double> optNumber(const QJsonObject &o, QLatin1StringView key, QLatin1StringView record);
std::optional<QJsonObject> optObject(const QJsonObject &o, QLatin1StringView key, QLatin1StringView record);
std::optional<QJsonArray> optList(const QJsonObject &o, QLatin1StringView key, QLatin1StringView record);
// Every element must be an object.
QList<QJsonObject> objectList(const QJsonObject &o, QLatin1StringView key, QLatin1StringView record);

bool isWhole(const QJsonValue &v);
// A JSON number as a whole number, a fraction cut toward zero; nothing for another kind of value
// or a number that is not finite or lies beyond qint64.
std::optional<qint64> truncatedWhole(const QJsonValue &v);
// First value among keys that is present and not null; undefined when none.
QJsonValue firstNonNull(const QJsonObject &o, std::initializer_list<QLatin1StringView> keys);
// Plain text form of any value: texts as is, whole numbers without fraction, null as "null",
// objects and lists as compact JSON.
QString textForm(const QJsonValue &v);

// Names from a list of texts or {"Name": ...} objects: trimmed, blanks dropped, first spelling of
// each case-insensitive name kept, order of first appearance.
QStringList nameList(const QJsonValue &v);
// One step of that rule: adds the trimmed name unless it is blank or already listed in any case.
void addName(QStringList &names, QString name);

// Compact JSON text of one value.
QByteArray encode(const QJsonValue &v);
// JSON object text with the keys in the given order (QJsonObject would sort them); the values
// are JSON texts already.
QByteArray orderedObject(const QList<std::pair<QString, QByteArray>> &pairs);

} // namespace tavimo::json
