#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <utility>

namespace tavimo {

// A JSON object that writes its members in insertion order. QJsonObject sorts its keys, and
// some documents (backups, cached server items) fix the order of theirs.
class OrderedJsonObject
{
public:
    // A key given again replaces the value in its first place.
    OrderedJsonObject &insert(const QString &key, const QJsonValue &value);
    OrderedJsonObject &insert(const QString &key, const OrderedJsonObject &object);
    OrderedJsonObject &insert(const QString &key, const QList<OrderedJsonObject> &array);
    // Inserts a value given as compact JSON text, kept exactly as written.
    OrderedJsonObject &insertJsonText(const QString &key, const QString &compactJson);

    bool contains(const QString &key) const;
    bool isEmpty() const { return m_members.isEmpty(); }
    QStringList keys() const;

    QString toCompactJson() const;
    // Pretty-printed with `indent` blanks per level.
    QString toIndentedJson(int indent = 2) const;
    QJsonObject toJsonObject() const;

    // Compact JSON text of an array of ordered objects.
    static QString compactArray(const QList<OrderedJsonObject> &array);
    // Compact JSON text of any value (objects in Qt's sorted key order).
    static QString compactJson(const QJsonValue &value);
    // Re-lays compact JSON text (no white space outside strings) with line breaks and indentation.
    static QString indentCompactJson(QStringView compact, int indent = 2);

private:
    QList<std::pair<QString, QString>> m_members; // key, compact JSON text of the value
};

} // namespace tavimo
