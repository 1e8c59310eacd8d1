#include "plugins/plugin_script_json.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace tavimo {

QString pluginScriptJsonLiteral(const QJsonValue &value)
{
    // The document writer only takes arrays and objects: wrap the value and cut the brackets.
    const QJsonValue wrapped = value.isUndefined() ? QJsonValue() : value;
    const QByteArray array = QJsonDocument(QJsonArray{wrapped}).toJson(QJsonDocument::Compact);
    QString text = QString::fromUtf8(array.mid(1, array.size() - 2));
    // Outside strings JSON has no such characters, so replacing them everywhere is exact.
    text.replace(QChar(0x2028), QLatin1String("\\u2028"));
    text.replace(QChar(0x2029), QLatin1String("\\u2029"));
    return text;
}

} // namespace tavimo
