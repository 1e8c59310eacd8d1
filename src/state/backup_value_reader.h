#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

namespace tavimo {

// The tolerant readers of backup values: a document from an older or foreign writer reads as
// far as its values can be understood, and falls back where they cannot.
class BackupValueReader
{
public:
    // A boolean; a number (true unless 0); "true"/"1"/"yes"/"y" or "false"/"0"/"no"/"n" trimmed
    // in any case; anything else the fallback.
    static bool readBool(const QJsonValue &value, bool fallback);
    // A number; a text parsed after trimming; anything else the fallback.
    static double readDouble(const QJsonValue &value, double fallback);
    // An integer; another number rounded (halves away from zero); a decimal integer text after
    // trimming; anything else the fallback.
    static qint64 readInt(const QJsonValue &value, qint64 fallback);
    static std::optional<qint64> optionalInt(const QJsonValue &value);
    // The value converted to text: missing or null give "", numbers their shortest form, arrays
    // and objects their compact JSON.
    static QString text(const QJsonValue &value);
    static bool isMissingOrNull(const QJsonValue &value) { return value.isUndefined() || value.isNull(); }
    // Any JSON text, scalars included; text that is not JSON throws FormatError "Invalid JSON: ...".
    static QJsonValue parseJson(const QString &text);
};

} // namespace tavimo
