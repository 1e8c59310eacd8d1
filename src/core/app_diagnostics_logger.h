#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

#include <deque>
#include <utility>

namespace tavimo {

enum class AppDiagnosticsLogLevel { Debug, Info, Warn, Error };
QString levelName(AppDiagnosticsLogLevel level); // in capitals

struct AppDiagnosticsLogEntry
{
    qint64 timeUs = 0; // microseconds since the epoch; shown as local time
    AppDiagnosticsLogLevel level = AppDiagnosticsLogLevel::Info;
    QString category;
    QString message;
    QMap<QString, QString> data; // ordered by key (ordinal)

    QString toTextLine() const;
};

// Pairs in the caller's order; a later pair whose key sanitises alike replaces an earlier one.
using LogData = QList<std::pair<QString, QVariant>>;

// The one in-memory log of the process: newest 4000 entries, single-line texts, secrets masked.
class AppDiagnosticsLogger
{
public:
    static constexpr int maxEntries = 4000;
    static constexpr int categoryLimit = 120;
    static constexpr int messageLimit = 320;
    static constexpr int keyLimit = 40;
    static constexpr int valueLimit = 220;
    static constexpr int urlLimit = 240;

    static AppDiagnosticsLogger &instance();

    void log(AppDiagnosticsLogLevel level, QStringView category, QStringView message, const LogData &data = {});
    void debug(QStringView message);
    void info(QStringView category, QStringView message, const LogData &data = {});
    void warn(QStringView category, QStringView message, const LogData &data = {});
    void error(QStringView category, QStringView message, QStringView error, const LogData &data = {},
               QStringView stackTrace = {});

    QList<AppDiagnosticsLogEntry> snapshot() const;
    QString dumpText(int count) const;
    qint64 sessionStartedAtUs() const { return m_sessionStartedAtUs; }

    static QString summarizeUrl(QStringView text);
    static QString summarizeHeaderKeys(const QMap<QString, QString> &headers);
    static QString summarizeHeaderKeys(const QList<std::pair<QByteArray, QByteArray>> &headers);
    static QString summarizeError(QStringView error);
    static QString summarizeStackTrace(QStringView trace);

    // Exposed for the masking rules that other reports share.
    static QString sanitizeInline(QStringView text, QStringView fallback = {}, int limit = 120);
    static QString maskMiddle(QStringView value);
    // Masks every secret-looking part of free text: user:password@ in addresses, credential
    // header values, JSON fields and key=value pairs with secret names. Fails closed: it needs
    // no address to parse.
    static QString maskSecrets(QStringView text);
    static QString maskQueryValue(QStringView key, QStringView value);
    static QString stringify(const QVariant &value);
    static QString isoTime(qint64 timeUs, bool utc = false);

private:
    AppDiagnosticsLogger();
    std::deque<AppDiagnosticsLogEntry> m_entries;
    qint64 m_sessionStartedAtUs;
};

} // namespace tavimo
