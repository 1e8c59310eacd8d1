#include "streams/stream_resolver/stream_headers.h"

#include "core/app_diagnostics_logger.h"

namespace tavimo {

StreamHeaders::StreamHeaders(std::initializer_list<Entry> entries)
{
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
    for (const Entry &e : m_entries)
        names.insert(e.first, QString());
    return AppDiagnosticsLogger::summarizeHeaderKeys(names);
}

const QStringList &StreamHeaders::credentialNames()
{
    // The media servers' own token headers count like Authorization.
    static const QStringList names{QStringLiteral("Authorization"), QStringLiteral("Cookie"),
                                   QStringLiteral("X-Emby-Token"), QStringLiteral("X-Emby-Authorization"),
                                   QStringLiteral("X-Plex-Token")};
    return names;
}

StreamHeaders StreamHeaders::withoutCredentials() const
{
    StreamHeaders out = *this;
    for (const QString &name : credentialNames())
        out.removeAll(name);
    return out;
}

void StreamHeaders::addTrimmedTo(HttpHeaders &wire) const
{
    for (const Entry &e : m_entries) {
        const QString name = e.first.trimmed();
        const QString value = e.second.trimmed();
        if (!name.isEmpty() && !value.isEmpty())
            setWireHeader(wire, name, value);
    }
}

void StreamHeaders::setWireHeader(HttpHeaders &wire, const QString &name, const QString &value)
{
    const QByteArray key = name.toUtf8();
    wire.removeIf([&key](const auto &pair) { return pair.first.compare(key, Qt::CaseInsensitive) == 0; });
    wire.append({key, value.toUtf8()});
}

} // namespace tavimo
