#pragma once

#include "server_api/network/http_client.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <optional>
#include <utility>

namespace tavimo {

// Request headers of a stream in the order they were given. Names keep their spelling; set()
// matches names exactly, the lookups below ignore case as HTTP does.
class StreamHeaders
{
public:
    using Entry = std::pair<QString, QString>;

    StreamHeaders() = default;
    StreamHeaders(std::initializer_list<Entry> entries);

    // Replaces the value of the entry with exactly this name in its place, else appends.
    void set(const QString &name, const QString &value);
    // First entry whose name equals `name` ignoring case.
    std::optional<QString> value(QStringView name) const;
    bool contains(QStringView name) const { return value(name).has_value(); }
    // Removes every entry whose name equals `name` ignoring case.
    void removeAll(QStringView name);

    const QList<Entry> &entries() const { return m_entries; }
    bool isEmpty() const { return m_entries.isEmpty(); }
    qsizetype size() const { return m_entries.size(); }
    QList<Entry>::const_iterator begin() const { return m_entries.cbegin(); }
    QList<Entry>::const_iterator end() const { return m_entries.cend(); }

    // Names only, sorted, for the diagnostics log.
    QString summary() const;

    // Without the headers that prove who the caller is (core/credential_headers.h); those never
    // travel to another origin.
    StreamHeaders withoutCredentials() const;

    // Sets each entry whose trimmed name and value are both non-empty and free of control
    // characters on a request, replacing a header of the same name in any case.
    void addTrimmedTo(HttpHeaders &wire) const;
    static void setWireHeader(HttpHeaders &wire, const QString &name, const QString &value);

    friend bool operator==(const StreamHeaders &, const StreamHeaders &) = default;

private:
    QList<Entry> m_entries;
};

} // namespace tavimo
