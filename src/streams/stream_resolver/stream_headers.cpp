/*
 * Keeps stream headers as an ordered list and moves them onto a request. set() tells "Cookie" and
 * "cookie" apart, so both can be held, but the request gets one header per name whatever the case.
 */
#include "streams/stream_resolver/stream_headers.h"

#include "core/app_diagnostics_logger.h"
#include "core/credential_headers.h"

namespace tavimo {

StreamHeaders::StreamHeaders(std::initializer_list<Entry> entries)
{
    // Goes through set(), so a name repeated in the list keeps its first place and takes the last
    // value.
    for (const Entry &e : entries)
        set(e.first, e.second);
}

void StreamHeaders::set(const QString &name, const QString &value)
{
    for (Entry &e : m_entries) {
        if (e.first == name) {
            e.second = value;
            return;
        }
    }
    m_entries.append({name, value});
}

std::optional<QString> StreamHeaders::value(QStringView name) const
{
    for (const Entry &e : m_entries)
        if (e.first.compare(name, Qt::CaseInsensitive) == 0)
            return e.second;
    return std::nullopt;
}

void StreamHeaders::removeAll(QStringView name)
{
    m_entries.removeIf([name](const Entry &e) { return e.first.compare(name, Qt::CaseInsensitive) == 0; });
}

QString StreamHeaders::summary() const
{
    QMap<QString, QString> names;
    // Values are left out here, so none can reach the log.
    for (const Entry &e : m_entries)
        names.insert(e.first, QString());
    return AppDiagnosticsLogger::summarizeHeaderKeys(names);
}

StreamHeaders StreamHeaders::withoutCredentials() const
{
    StreamHeaders out = *this;
    out.m_entries.removeIf([](const Entry &e) { return isCredentialHeaderName(QStringView(e.first)); });
    return out;
}

void StreamHeaders::addTrimmedTo(HttpHeaders &wire) const
{
    // Of entries that differ only in case the last usable one is sent, whereas value() returns the
    // first.
    for (const Entry &e : m_entries) {
        const QString name = e.first.trimmed();
        const QString value = e.second.trimmed();
        // Names and values from outside input that could split the request are dropped.
        if (!name.isEmpty() && !value.isEmpty() && isSafeHeaderName(QStringView(name))
            && isSafeHeaderValue(QStringView(value)))
            setWireHeader(wire, name, value);
    }
}

void StreamHeaders::setWireHeader(HttpHeaders &wire, const QString &name, const QString &value)
{
    const QByteArray key = name.toUtf8();
    // Removing before appending leaves a single header of this name and moves it to the end.
    wire.removeIf([&key](const auto &pair) { return pair.first.compare(key, Qt::CaseInsensitive) == 0; });
    wire.append({key, value.toUtf8()});
}

} // namespace tavimo
