#include "server_api/services/server_share_text_parser.h"

#include "core/trim_text.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <optional>

namespace tavimo {

namespace {

// White space as the patterns understand it: every Unicode space (the ideographic space
// included), the line terminators and the byte order mark.
#define TAVIMO_WS "\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}"

struct Patterns
{
    QRegularExpression password{QStringLiteral("用户密码[" TAVIMO_WS "]*[:：][" TAVIMO_WS "]*([^" TAVIMO_WS "]+)")};
    QRegularExpression port{QStringLiteral("端口[" TAVIMO_WS "]*[:：][" TAVIMO_WS "]*([0-9]{1,5})")};
    QRegularExpression url{QStringLiteral("https?://[^" TAVIMO_WS "]+"), QRegularExpression::CaseInsensitiveOption};
    // A host starts where a run of host characters starts: trying every position inside a long
    // run (such as "a1.a1.a1...") made one line take quadratic time.
    QRegularExpression host{QStringLiteral("(?<![a-zA-Z0-9.-])"
                                           "(?:(?:[0-9]{1,3}\\.){3}[0-9]{1,3}|(?:[a-zA-Z0-9-]+\\.)+[a-zA-Z]{2,})"
                                           "(?::[0-9]{1,5})?(?:/[^" TAVIMO_WS "]*)?"),
                            QRegularExpression::CaseInsensitiveOption};
    QRegularExpression labelEnd{QStringLiteral("[:：][" TAVIMO_WS "]*\\z")};
    QRegularExpression spaceRun{QStringLiteral("[" TAVIMO_WS "]{2,}")};
};
#undef TAVIMO_WS

const Patterns &patterns()
{
    static const Patterns p;
    return p;
}

constexpr qsizetype maxLabelLength = 40;

// Link hosts of a messenger and code hosts: shared in the same posts, never media servers.
const QSet<QString> &denyHosts()
{
    static const QSet<QString> hosts{QStringLiteral("t.me"),       QStringLiteral("telegram.me"),
                                     QStringLiteral("telegram.dog"), QStringLiteral("github.com"),
                                     QStringLiteral("gitlab.com"), QStringLiteral("gitee.com")};
    return hosts;
}

struct RawEntry
{
    QString label;
    QUrl address;
    bool explicitPort = false;
    std::optional<int> port;
};

struct MutableGroup
{
    QString password;
    std::optional<int> port;
    QList<RawEntry> entries;
};

struct MergedLine
{
    QString name;
    QString url;
    bool selected = false;
};

int defaultPort(const QString &scheme)
{
    return scheme == u"http" ? 80 : scheme == u"https" ? 443 : -1;
}

// Address parsers leave a scheme's default port out, so such a port counts as not stated.
void dropDefaultPort(QUrl &url)
{
    if (url.port() != -1 && url.port() == defaultPort(url.scheme()))
        url.setPort(-1);
}

QString cleanUrlToken(QStringView token)
{
    static constexpr QStringView trailing = u")]}>;?、，。；）】？";
    QString t = trimText(token);
    while (!t.isEmpty() && trailing.contains(t.back()))
        t.chop(1);
    return t;
}

QString stripLabelPunctuation(QStringView text)
{
    QString t = trimText(text);
    if (t.isEmpty())
        return t;
    t.remove(patterns().labelEnd);
    t = trimText(t);
    t.replace(patterns().spaceRun, QStringLiteral(" "));
    t = trimText(t);
    return t.size() <= maxLabelLength ? t : QString();
}

bool isSkippableLabelNoise(const QString &line)
{
    return line.isEmpty() || (line.startsWith(u'(') && line.endsWith(u')'))
        || (line.startsWith(u'（') && line.endsWith(u'）')) || line.startsWith(u"· ") || line.startsWith(u'▎')
        || line.startsWith(u"http://") || line.startsWith(u"https://") || patterns().port.match(line).hasMatch();
}

bool isPort(int port) { return port >= 1 && port <= 65535; }

// White space as the patterns' TAVIMO_WS class has it.
bool isPatternSpace(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x09 && u <= 0x0D) || u == 0x20 || u == 0xA0 || u == 0x1680 || (u >= 0x2000 && u <= 0x200A)
        || u == 0x2028 || u == 0x2029 || u == 0x202F || u == 0x205F || u == 0x3000 || u == 0xFEFF;
}

// One to five digits after white space, ending at an ASCII word boundary (digits followed by
// Chinese text still count). Read by hand: a regular expression match on the rest of the line
// checks all of that rest first, which made a line of many addresses take quadratic time.
std::optional<int> trailingPort(const QString &line, qsizetype from)
{
    qsizetype pos = from;
    while (pos < line.size() && isPatternSpace(line.at(pos)))
        ++pos;
    const qsizetype digitsStart = pos;
    while (pos < line.size() && pos - digitsStart <= 5 && line.at(pos).unicode() >= u'0' && line.at(pos).unicode() <= u'9')
        ++pos;
    const qsizetype digits = pos - digitsStart;
    if (digits < 1 || digits > 5)
        return std::nullopt;
    if (pos < line.size()) {
        const char16_t next = line.at(pos).unicode();
        if ((next >= u'A' && next <= u'Z') || (next >= u'a' && next <= u'z') || next == u'_')
            return std::nullopt;
    }
    const int port = QStringView(line).sliced(digitsStart, digits).toInt();
    return isPort(port) ? std::optional<int>(port) : std::nullopt;
}

bool isLabelSpace(QChar c) { return c.isSpace() || c == QChar(0xFEFF); }

// The label of each address on a line is the text before it. Cleaning keeps every character that
// is not white space (but a trailing colon), so a text with more than the label limit of those can
// be rejected by a running count; cleaning every prefix would make a long line take quadratic time.
class LabelScanner
{
public:
    explicit LabelScanner(const QString &line) : m_line(line) {}

    QString labelBefore(qsizetype end, const std::optional<QString> &pending)
    {
        for (; m_pos < end; ++m_pos) {
            if (!isLabelSpace(m_line.at(m_pos)))
                ++m_visible;
        }
        QString label;
        if (m_visible <= maxLabelLength + 1)
            label = trimText(stripLabelPunctuation(QStringView(m_line).left(end)));
        return label.isEmpty() ? trimText(pending.value_or(QString())) : label;
    }

private:
    const QString &m_line;
    qsizetype m_pos = 0;
    qsizetype m_visible = 0;
};

// Full addresses on one line.
void addAddresses(MutableGroup &group, const QString &line, QRegularExpressionMatchIterator it,
                  const std::optional<QString> &pending)
{
    LabelScanner labels(line);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        QUrl address(cleanUrlToken(m.capturedView()), QUrl::StrictMode);
        const QString scheme = address.scheme().toLower();
        if (!address.isValid() || (scheme != u"http" && scheme != u"https") || trimText(address.host()).isEmpty())
            continue;
        // A stated port that no server can listen on makes the address unusable.
        if (address.port() != -1 && !isPort(address.port()))
            continue;
        dropDefaultPort(address);
        const std::optional<int> trailing = trailingPort(line, m.capturedEnd());
        const std::optional<int> own = address.port() != -1 ? std::optional<int>(address.port()) : std::nullopt;
        group.entries.append(RawEntry{labels.labelBefore(m.capturedStart(), pending), address,
                                      own.has_value() || trailing.has_value(), own ? own : trailing});
    }
}

// Host names and IP addresses without a scheme on one line.
void addBareHosts(MutableGroup &group, const QString &line, QRegularExpressionMatchIterator it,
                  const std::optional<QString> &pending)
{
    LabelScanner labels(line);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString token = cleanUrlToken(m.capturedView());
        if (token.isEmpty())
            continue;
        QUrl address(u"https://" + token, QUrl::StrictMode);
        const QString host = trimText(address.host());
        if (!address.isValid() || host.isEmpty() || host.contains(u".."))
            continue;
        if (address.port() != -1 && !isPort(address.port()))
            continue;
        dropDefaultPort(address);
        const std::optional<int> trailing = trailingPort(line, m.capturedEnd());
        const std::optional<int> own = address.port() != -1 ? std::optional<int>(address.port()) : std::nullopt;
        const std::optional<int> port = own ? own : trailing;
        // The scheme is settled now, with the group's port as known at this line.
        const std::optional<int> known = port ? port : group.port;
        address.setScheme(known && (*known == 80 || *known == 8096) ? QStringLiteral("http")
                                                                     : QStringLiteral("https"));
        dropDefaultPort(address);
        group.entries.append(
            RawEntry{labels.labelBefore(m.capturedStart(), pending), address, port.has_value(), port});
    }
}

std::optional<QString> normalizeHttpUrl(const QUrl &address, std::optional<int> port)
{
    const QString scheme = address.scheme().toLower();
    const QString host = trimText(address.host());
    if (host.isEmpty() || (scheme != u"http" && scheme != u"https"))
        return std::nullopt;
    QString out = scheme + u"://" + (host.contains(u':') ? QString(u'[' + host + u']') : host);
    const std::optional<int> p = address.port() != -1 ? std::optional<int>(address.port()) : port;
    if (p && *p != defaultPort(scheme))
        out += u':' + QString::number(*p);
    const QString path = address.path(QUrl::FullyEncoded);
    if (!path.isEmpty() && path != u"/")
        out += path;
    return out;
}

QStringList pathSegments(const QUrl &url)
{
    QString path = url.path(QUrl::FullyEncoded);
    if (path.startsWith(u'/'))
        path.remove(0, 1);
    return path.isEmpty() ? QStringList() : path.split(u'/');
}

bool selectedByDefault(const RawEntry &entry, const QUrl &url, const MutableGroup &group, bool anyPort)
{
    const QString host = url.host().toLower();
    if (denyHosts().contains(host))
        return false;
    const QStringList segments = pathSegments(url);
    const bool embyPath = segments.size() == 1 && segments.first() == u"emby";
    if (segments.size() >= 2 || (segments.size() == 1 && !embyPath))
        return false;
    if (!anyPort)
        return true;
    return entry.explicitPort || group.port.has_value() || host.contains(u"emby") || embyPath;
}

std::optional<ServerShareTextGroup> finalizeGroup(const MutableGroup &group)
{
    bool anyPort = group.port.has_value();
    for (const RawEntry &entry : group.entries)
        anyPort = anyPort || entry.explicitPort;

    QList<MergedLine> merged;
    QHash<QString, qsizetype> byUrl;
    for (const RawEntry &entry : group.entries) {
        const std::optional<QString> url = normalizeHttpUrl(entry.address, entry.port ? entry.port : group.port);
        if (!url)
            continue;
        const QUrl parsed(*url);
        QString name = trimText(entry.label);
        if (name.isEmpty())
            name = parsed.host();
        const bool selected = selectedByDefault(entry, parsed, group, anyPort);
        if (const auto found = byUrl.constFind(*url); found != byUrl.cend()) {
            MergedLine &line = merged[*found];
            if (trimText(line.name).isEmpty() && !trimText(name).isEmpty())
                line.name = name;
            line.selected = line.selected || selected;
            continue;
        }
        byUrl.insert(*url, merged.size());
        merged.append(MergedLine{name, *url, selected});
    }
    if (merged.isEmpty())
        return std::nullopt;

    ServerShareTextGroup out;
    out.password = trimText(group.password);
    for (const MergedLine &line : merged) {
        const QString name = trimText(line.name);
        out.lines.append(ServerShareTextLine{name.isEmpty() ? line.url : name, line.url, line.selected});
    }
    return out;
}

} // namespace

QList<ServerShareTextGroup> ServerShareTextParser::parse(const QString &text)
{
    QString normalized = text;
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalized.replace(u'：', u':');
    normalized.replace(u'／', u'/');

    const Patterns &p = patterns();
    QList<MutableGroup> closed;
    MutableGroup current;
    std::optional<QString> pending;
    for (const QString &raw : normalized.split(u'\n')) {
        const QString line = trimText(raw);
        if (line.isEmpty())
            continue;
        if (const QRegularExpressionMatch m = p.password.match(line); m.hasMatch()) {
            if (!current.entries.isEmpty())
                closed.append(current);
            current = MutableGroup{trimText(m.capturedView(1)), std::nullopt, {}};
            pending.reset();
            continue;
        }
        if (const QRegularExpressionMatch m = p.port.match(line); m.hasMatch()) {
            // A port line outside the port range is read as a port line that says nothing.
            if (const int port = m.captured(1).toInt(); isPort(port))
                current.port = port;
            continue;
        }
        if (QRegularExpressionMatchIterator it = p.url.globalMatch(line); it.hasNext()) {
            addAddresses(current, line, it, pending);
            pending.reset();
            continue;
        }
        if (QRegularExpressionMatchIterator it = p.host.globalMatch(line); it.hasNext()) {
            addBareHosts(current, line, it, pending);
            pending.reset();
            continue;
        }
        if (!isSkippableLabelNoise(line))
            pending = stripLabelPunctuation(line);
    }
    if (!current.entries.isEmpty())
        closed.append(current);

    QList<ServerShareTextGroup> groups;
    for (const MutableGroup &group : closed) {
        if (std::optional<ServerShareTextGroup> g = finalizeGroup(group))
            groups.append(std::move(*g));
    }
    return groups;
}

} // namespace tavimo
