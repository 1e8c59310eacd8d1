#include "streams/relay/dash_manifest_rewrite.h"

#include "core/off_loop.h"
#include "streams/relay/address_folder_cache.h"
#include "core/url_origin.h"
#include "core/xml_scanner.h"

#include <QList>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <optional>

namespace tavimo {

namespace {

// Real manifests nest a handful of levels.
constexpr int maxDepth = 256;

enum class Kind { Mpd, Period, AdaptationSet, Representation, BaseUrl, SegmentTemplate, SegmentList, Other };

QByteArrayView localName(QByteArrayView qualifiedName)
{
    return qualifiedName.sliced(qualifiedName.lastIndexOf(':') + 1);
}

bool named(QByteArrayView qualifiedName, QByteArrayView name)
{
    return localName(qualifiedName).compare(name, Qt::CaseInsensitive) == 0;
}

bool isAddressAttribute(QByteArrayView name)
{
    // DASH's own attributes carry no prefix; a prefixed one belongs to another vocabulary.
    return name == "media" || name == "initialization" || name == "index" || name == "sourceURL"
        || name == "bitstreamSwitching";
}

bool isContainer(Kind kind)
{
    return kind == Kind::Mpd || kind == Kind::Period || kind == Kind::AdaptationSet || kind == Kind::Representation;
}

QByteArray escaped(const QString &text, bool attribute)
{
    QByteArray out = text.toUtf8();
    out.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;");
    if (attribute)
        out.replace('"', "&quot;").replace('\'', "&apos;");
    return out;
}

// ASCII with nothing to escape, as every address a URL parser writes is: copied a byte a character.
bool plainAscii(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return u < 0x80 && u != u'&' && u != u'<' && u != u'>' && u != u'"' && u != u'\'';
    });
}

// The player takes only http and https addresses for absolute ones.
bool isHttp(const QString &value)
{
    return value.startsWith(u"http:") || value.startsWith(u"https:");
}

bool isAsciiLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Neither an absolute path nor led by a scheme.
bool isRelative(const QString &value)
{
    if (value.startsWith(u'/') || value.isEmpty() || !isAsciiLetter(value.front().unicode()))
        return !value.startsWith(u'/');
    for (const QChar c : QStringView(value).sliced(1)) {
        const char16_t u = c.unicode();
        if (u == u':')
            return false;
        if (!isAsciiLetter(u) && !(u >= u'0' && u <= u'9') && u != u'+' && u != u'.' && u != u'-')
            return true;
    }
    return true;
}

// UTF-8 without a byte-order mark, as the scanner reads it; none when the text cannot be read.
std::optional<QByteArray> asUtf8(const QByteArray &text)
{
    if (text.startsWith("\xEF\xBB\xBF"))
        return text.sliced(3);
    std::optional<QStringConverter::Encoding> encoding;
    if (text.startsWith("\xFF\xFE") || text.startsWith(QByteArrayView("<\0?\0", 4)))
        encoding = QStringConverter::Utf16LE;
    else if (text.startsWith("\xFE\xFF") || text.startsWith(QByteArrayView("\0<\0?", 4)))
        encoding = QStringConverter::Utf16BE;
    if (!encoding)
        return text;
    QStringDecoder decode(*encoding);
    QString decoded = decode(text);
    if (decode.hasError())
        return std::nullopt;
    if (decoded.startsWith(QChar(0xFEFF)))
        decoded.remove(0, 1);
    // The declaration names the encoding the answer no longer has.
    static const QRegularExpression declared(QStringLiteral("^(<\\?xml[^>]*encoding\\s*=\\s*)([\"'])[^\"']*\\2"));
    decoded.replace(declared, QStringLiteral("\\1\\2UTF-8\\2"));
    return decoded.toUtf8();
}

class Rewrite
{
public:
    Rewrite(const QByteArray &text, const QUrl &manifestUrl, const QUrl &localTree)
        : m_text(text), m_manifestUrl(manifestUrl), m_manifest(manifestUrl.toString(QUrl::FullyEncoded)),
          m_treePath(localTree.path(QUrl::FullyEncoded)), m_scanner(m_text, maxDepth)
    {
        QUrl origin = localTree;
        origin.setPath(QString());
        m_localOrigin = origin.toString(QUrl::FullyEncoded);
        m_manifestFolder = m_manifest.left(m_manifest.lastIndexOf(u'/') + 1);
        const QString manifestPath = manifestUrl.path(QUrl::FullyEncoded);
        m_manifestPathFolder = manifestPath.left(manifestPath.lastIndexOf(u'/') + 1);
    }

    // None when the text is not well-formed.
    std::optional<QByteArray> run();
    // Of a well-formed manifest: whether its MPD is of type static, one that does not change.
    bool isStatic() const { return m_mpdNode >= 0 && !m_dynamic; }

private:
    // A BaseURL, with the value the player holds for it as it reads Representations.
    struct BaseNode
    {
        qsizetype from = -1; // its content in the text; -1 for the manifest's own, unwritten one
        qsizetype to = -1;
        QString written;
        QString value;
        bool plain = true;
        bool read = false;
        QString fallback; // as fetched when no Representation reads it
        bool fallbackKept = false;
    };
    // One Representation's reading of an address: what it fetches, and whether against the
    // manifest's own folder (no BaseURL of its own in force), as it then reads the relay's copy too.
    struct Read
    {
        int representation = 0;
        QString fetched;
        bool fromManifest = false;
    };
    // An address outside any Representation, read by those below it.
    struct Address
    {
        qsizetype from = 0; // the attribute's value in the text
        qsizetype to = 0;
        QByteArray name;
        QString written;
        QString fallback; // as fetched when no Representation reads it
        bool fallbackFromManifest = false;
        QList<Read> reads;
    };
    // An address within a Representation: only that Representation reads it.
    struct Inside
    {
        qsizetype from = 0; // the attribute's value in the text
        qsizetype to = 0;
        QString written;
    };
    // A SegmentTemplate or SegmentList, whose media and initialization the player reads.
    struct Holder
    {
        int media = -1;
        int initialization = -1;
        qsizetype attributesEnd = 0; // where an attribute can be added to its start tag
        // A Representation's own template holds its addresses as its own (Inside), not here.
        bool ownMedia = false;
        bool ownInitialization = false;
        int address(QByteArrayView name) const { return name == "media" ? media : initialization; }
        bool holdsOwn(QByteArrayView name) const { return name == "media" ? ownMedia : ownInitialization; }
    };
    struct Level
    {
        Kind kind = Kind::Other;
        int base = -1;
        int firstTemplate = -1;
        int lastTemplate = -1;
        int firstList = -1;
        int lastList = -1;
        QList<Inside> inside; // addresses within a Representation
    };
    struct Frame
    {
        Kind kind = Kind::Other;
        QByteArrayView name; // in the text
        qsizetype startTagEnd = 0;
        bool empty = false;
        int holder = -1;
    };
    struct Representation
    {
        QByteArrayView name; // in the text
        qsizetype insertAt = 0; // before its end tag, or in place of "/>"
        bool empty = false;
        int ownTemplate = -1;
    };
    // A change to the text: an address written escaped (as an attribute's value or as text), or
    // where there is none, bytes written as they are.
    struct Edit
    {
        qsizetype from = 0;
        qsizetype to = 0;
        QString address;
        bool attribute = false;
        QByteArray bytes;
    };

    void startElement();
    void endElement();
    void readRepresentation();
    std::array<BaseNode *, 4> chain(bool withRepresentation);
    static void resolveContentPath(const std::array<BaseNode *, 4> &nodes, const QString &manifestFolder);
    // The address the player fetches for value (none: the BaseURL itself) and whether the base
    // it was resolved against is the manifest's own folder.
    std::pair<QString, bool> contentUrl(const std::array<BaseNode *, 4> &nodes, const std::optional<QString> &value) const;
    // As contentUrl, with the player's reading of the chain worked on copies: for what no
    // Representation reads.
    std::pair<QString, bool> detachedUrl(std::array<BaseNode *, 4> nodes, const std::optional<QString> &value) const;
    // One address resolved against another, as strings: template identifiers pass unchanged.
    QString joined(const QString &base, const QString &relative) const;
    // How an address on the relay's tree is written: whole, by its path, or relative to the
    // manifest's folder where it lies under it (shorter for the player to read and parse).
    enum class Form { Whole, Path, BesideManifest };
    std::optional<QString> local(const QString &fetched, Form form = Form::Whole) const;
    std::optional<QString> localOf(const QString &fetched, Form form) const;
    // What an address is written as in the relay's copy, for a reading of it.
    std::optional<QString> rewritten(const QString &written, const QString &fetched, bool fromManifest) const;
    QByteArray assemble();
    Level *level(Kind kind);

    const QByteArray &m_text;
    const QUrl m_manifestUrl;
    const QString m_manifest;
    const QString m_treePath;
    QString m_localOrigin;
    QString m_manifestFolder;
    QString m_manifestPathFolder;
    XmlScanner m_scanner;
    QList<BaseNode> m_nodes;
    QList<Address> m_addresses;
    QList<Holder> m_holders;
    QList<Level> m_levels; // the open MPD, Period, AdaptationSet and Representation
    QList<Frame> m_frames;
    QList<Representation> m_representations;
    QList<Edit> m_edits;
    int m_mpdNode = -1;
    bool m_dynamic = false;
    // Thousands of segments in a few folders: each folder is parsed once.
    mutable AddressFolderCache m_joins;
    mutable AddressFolderCache m_locals;
    // The open BaseURL's text.
    QByteArray m_baseText;
    bool m_basePlain = true;
    qsizetype m_baseFrom = 0;
};

Rewrite::Level *Rewrite::level(Kind kind)
{
    for (Level &l : m_levels) {
        if (l.kind == kind)
            return &l;
    }
    return nullptr;
}

std::array<Rewrite::BaseNode *, 4> Rewrite::chain(bool withRepresentation)
{
    std::array<BaseNode *, 4> nodes{&m_nodes[m_mpdNode], nullptr, nullptr, nullptr};
    const Kind kinds[] = {Kind::Period, Kind::AdaptationSet, Kind::Representation};
    for (int i = 0; i < 3; ++i) {
        if (i == 2 && !withRepresentation)
            break;
        const Level *l = level(kinds[i]);
        if (l && l->base >= 0)
            nodes[i + 1] = &m_nodes[l->base];
    }
    return nodes;
}

// The player's own reading: the deepest absolute BaseURL (else the MPD's, else the manifest's
// folder) is the root, and every other one not written as an absolute path is put after it.
// It keeps what it made in the BaseURLs, for the Representations read after.
void Rewrite::resolveContentPath(const std::array<BaseNode *, 4> &nodes, const QString &manifestFolder)
{
    int rootId = 3;
    for (; rootId > 0; --rootId) {
        if (nodes[rootId] && isHttp(nodes[rootId]->value))
            break;
    }
    for (BaseNode *node : nodes) {
        if (node)
            node->read = true;
    }
    BaseNode *root = nodes[rootId];
    QString rootUrl = root->value.isEmpty() ? manifestFolder : root->value;
    root->value = rootUrl;
    const bool rootHttp = isHttp(rootUrl);
    if (!rootUrl.isEmpty() && !rootUrl.endsWith(u'/'))
        rootUrl += u'/';
    for (int i = 0; i < 4; ++i) {
        if (i == rootId || !nodes[i] || nodes[i]->value.startsWith(u'/'))
            continue;
        nodes[i]->value = (!isHttp(nodes[i]->value) && rootHttp ? rootUrl : QString()) + nodes[i]->value;
    }
}

std::pair<QString, bool> Rewrite::contentUrl(const std::array<BaseNode *, 4> &nodes,
                                             const std::optional<QString> &value) const
{
    const BaseNode *base = nullptr;
    for (const BaseNode *node : nodes) {
        if (node && !node->value.isEmpty())
            base = node;
    }
    const QString from = base ? base->value : QString();
    const QString address = value ? joined(from, *value) : from;
    return {joined(m_manifest, address), !base || (base->from < 0 && base->value == m_manifestFolder)};
}

std::pair<QString, bool> Rewrite::detachedUrl(std::array<BaseNode *, 4> nodes, const std::optional<QString> &value) const
{
    std::array<BaseNode, 4> copies;
    for (int i = 0; i < 4; ++i) {
        if (nodes[i]) {
            copies[i] = *nodes[i];
            nodes[i] = &copies[i];
        }
    }
    resolveContentPath(nodes, m_manifestFolder);
    return contentUrl(nodes, value);
}

// Where the relay's copy of the manifest sends the player for an address fetched directly; none
// when the player would fetch it from no HTTP server.
std::optional<QString> Rewrite::rewritten(const QString &written, const QString &fetched, bool fromManifest) const
{
    // Against the manifest's folder, the player reads the relay's copy from the relay's tree:
    // a relative address stays, and one on the origin needs no more than its path.
    if (fromManifest && isRelative(written))
        return written;
    return local(fetched, fromManifest ? Form::BesideManifest : Form::Whole);
}

QString Rewrite::joined(const QString &base, const QString &relative) const
{
    if (base.isEmpty())
        return relative;
    return *m_joins.get(base, relative, [&base](const QString &address) {
        return QUrl(base, QUrl::TolerantMode).resolved(QUrl(address, QUrl::TolerantMode)).toString(QUrl::FullyEncoded);
    });
}

std::optional<QString> Rewrite::local(const QString &fetched, Form form) const
{
    static const QString contexts[] = {QString(), QStringLiteral("path"), QStringLiteral("beside")};
    // The manifest's folder itself has no relative form, unlike the rest of its folder.
    if (form == Form::BesideManifest && fetched.endsWith(u'/'))
        return localOf(fetched, form);
    return m_locals.get(contexts[int(form)], fetched, [this, form](const QString &address) { return localOf(address, form); });
}

std::optional<QString> Rewrite::localOf(const QString &fetched, Form form) const
{
    const QUrl target(fetched, QUrl::TolerantMode);
    if (!target.isValid() || (target.scheme() != u"http" && target.scheme() != u"https") || target.host().isEmpty())
        return std::nullopt;
    if (!sameOrigin(target, m_manifestUrl))
        return fetched;
    QString path = target.path(QUrl::FullyEncoded);
    if (!path.startsWith(u'/'))
        path.prepend(u'/');
    const QString query = target.hasQuery() ? u'?' + target.query(QUrl::FullyEncoded) : QString();
    if (form == Form::BesideManifest && path.startsWith(m_manifestPathFolder)) {
        // Relative to the copy's own folder on the tree, which stands where the manifest's does.
        const QString rest = path.sliced(m_manifestPathFolder.size());
        const QStringView first = QStringView(rest).first(rest.contains(u'/') ? rest.indexOf(u'/') : rest.size());
        if (!rest.isEmpty() && !first.contains(u':') && first != u"." && first != u"..")
            return rest + query;
    }
    return (form == Form::Whole ? m_localOrigin : QString()) + m_treePath + path + query;
}

void Rewrite::startElement()
{
    const Kind parent = m_frames.isEmpty() ? Kind::Other : m_frames.last().kind;
    const QByteArrayView name = m_scanner.name();
    Kind kind = Kind::Other;
    if (m_frames.isEmpty() && named(name, "MPD"))
        kind = Kind::Mpd;
    else if (parent == Kind::Mpd && named(name, "Period"))
        kind = Kind::Period;
    else if (parent == Kind::Period && named(name, "AdaptationSet"))
        kind = Kind::AdaptationSet;
    else if (parent == Kind::AdaptationSet && named(name, "Representation"))
        kind = Kind::Representation;
    else if (named(name, "BaseURL") && (m_frames.isEmpty() || m_frames.last().kind != Kind::BaseUrl))
        kind = Kind::BaseUrl;
    else if (isContainer(parent) && parent != Kind::Mpd && named(name, "SegmentTemplate"))
        kind = Kind::SegmentTemplate;
    else if (isContainer(parent) && parent != Kind::Mpd && named(name, "SegmentList"))
        kind = Kind::SegmentList;
    if (m_frames.size() > 0 && m_frames.last().kind == Kind::BaseUrl)
        m_basePlain = false; // a BaseURL holds text only

    Frame frame{kind, name, m_scanner.tokenEnd(), m_text[m_scanner.tokenEnd() - 2] == '/', -1};
    if (kind == Kind::SegmentTemplate || kind == Kind::SegmentList) {
        frame.holder = int(m_holders.size());
        m_holders.append({-1, -1, m_scanner.tokenEnd() - (frame.empty ? 2 : 1)});
        Level &owner = m_levels.last();
        int &first = kind == Kind::SegmentTemplate ? owner.firstTemplate : owner.firstList;
        int &last = kind == Kind::SegmentTemplate ? owner.lastTemplate : owner.lastList;
        if (first < 0)
            first = frame.holder;
        last = frame.holder;
    }
    if (kind == Kind::BaseUrl) {
        m_baseText.clear();
        m_basePlain = true;
        m_baseFrom = m_scanner.tokenEnd();
    }
    // The player reads one Period: the MPD's BaseURL comes to each as it was written.
    if (kind == Kind::Period)
        m_nodes[m_mpdNode].value = m_nodes[m_mpdNode].written;
    if (isContainer(kind)) {
        m_levels.append({kind});
        if (kind == Kind::Mpd) {
            m_mpdNode = int(m_nodes.size());
            m_nodes.append(BaseNode{});
        }
    }

    const bool inRepresentation = level(Kind::Representation) != nullptr;
    for (const XmlScanner::Attribute &attribute : m_scanner.attributes()) {
        if (kind == Kind::Mpd && attribute.name == "type")
            m_dynamic = decodeXmlText(attribute.value).value_or(QByteArray()).trimmed() == "dynamic";
        if (!isAddressAttribute(attribute.name) || m_levels.isEmpty())
            continue;
        const std::optional<QByteArray> value = decodeXmlText(attribute.value);
        if (!value)
            continue;
        const qsizetype from = attribute.value.data() - m_text.constData();
        const qsizetype to = from + attribute.value.size();
        QString written = QString::fromUtf8(*value).trimmed();
        if (inRepresentation) {
            level(Kind::Representation)->inside.append({from, to, std::move(written)});
            if (frame.holder >= 0 && attribute.name == "media")
                m_holders[frame.holder].ownMedia = true;
            else if (frame.holder >= 0 && attribute.name == "initialization")
                m_holders[frame.holder].ownInitialization = true;
            continue;
        }
        Address address{from, to, attribute.name.toByteArray(), std::move(written)};
        std::tie(address.fallback, address.fallbackFromManifest) = detachedUrl(chain(false), address.written);
        const int index = int(m_addresses.size());
        m_addresses.append(std::move(address));
        if (frame.holder >= 0 && (attribute.name == "media" || attribute.name == "initialization"))
            (attribute.name == "media" ? m_holders[frame.holder].media : m_holders[frame.holder].initialization) = index;
    }
    m_frames.append(frame);
}

// What the player makes of one Representation: its BaseURL chain, then the addresses it reads.
void Rewrite::readRepresentation()
{
    const std::array<BaseNode *, 4> nodes = chain(true);
    resolveContentPath(nodes, m_manifestFolder);
    const Level &rep = m_levels.last();
    const Level *set = level(Kind::AdaptationSet);
    const Level *period = level(Kind::Period);
    const int index = int(m_representations.size()) - 1;
    for (const Inside &address : rep.inside) {
        const auto [fetched, fromManifest] = contentUrl(nodes, address.written);
        if (std::optional<QString> to = rewritten(address.written, fetched, fromManifest); to && *to != address.written)
            m_edits.append({address.from, address.to, std::move(*to), true});
    }
    // A template at any level wins over the Representation's list; each attribute comes from the
    // first of these that has it.
    if (rep.firstTemplate < 0 && set->lastTemplate < 0 && period->lastTemplate < 0)
        return;
    const int holders[] = {rep.firstTemplate, set->lastList, set->lastTemplate, period->lastTemplate};
    for (const QByteArrayView name : {QByteArrayView("media"), QByteArrayView("initialization")}) {
        for (const int h : holders) {
            if (h < 0)
                continue;
            // Its own template's attribute was read with its other addresses above.
            if (h == rep.firstTemplate) {
                if (m_holders[h].holdsOwn(name))
                    break;
                continue;
            }
            const int a = m_holders[h].address(name);
            if (a < 0)
                continue;
            const auto [fetched, fromManifest] = contentUrl(nodes, m_addresses[a].written);
            m_addresses[a].reads.append({index, fetched, fromManifest});
            break;
        }
    }
}

void Rewrite::endElement()
{
    const Frame frame = m_frames.takeLast();
    if (frame.kind == Kind::BaseUrl) {
        const int node = int(m_nodes.size());
        BaseNode base{m_baseFrom, m_scanner.tokenStart(), QString::fromUtf8(m_baseText).trimmed()};
        base.value = base.written;
        base.plain = m_basePlain;
        if (!m_levels.isEmpty()) {
            std::array<BaseNode *, 4> nodes = chain(false);
            const Kind owner = m_frames.isEmpty() ? Kind::Other : m_frames.last().kind;
            const int at = owner == Kind::Mpd ? 0 : owner == Kind::Period ? 1 : owner == Kind::AdaptationSet ? 2 : 3;
            nodes[at] = &base;
            std::tie(base.fallback, base.fallbackKept) = detachedUrl(nodes, std::nullopt);
            base.fallbackKept = base.fallbackKept && isRelative(base.written);
        }
        m_nodes.append(base);
        if (m_levels.isEmpty() || m_frames.isEmpty() || !isContainer(m_frames.last().kind))
            return;
        // The player reads the MPD's and a Representation's first BaseURL, and the last one
        // before it of a Period or an AdaptationSet.
        Level &owner = m_levels.last();
        if (owner.kind == Kind::Mpd) {
            if (m_nodes[m_mpdNode].from < 0)
                m_mpdNode = node;
        } else if (owner.kind != Kind::Representation || owner.base < 0) {
            owner.base = node;
        }
        return;
    }
    if (frame.kind == Kind::Representation) {
        const Level &rep = m_levels.last();
        m_representations.append({frame.name, frame.empty ? m_scanner.tokenStart() - 2 : m_scanner.tokenStart(), frame.empty,
                                  rep.firstTemplate});
        readRepresentation();
    }
    if (isContainer(frame.kind))
        m_levels.removeLast();
}

std::optional<QByteArray> Rewrite::run()
{
    for (;;) {
        switch (m_scanner.next()) {
        case XmlScanner::Token::StartElement:
            startElement();
            break;
        case XmlScanner::Token::EndElement:
            endElement();
            break;
        case XmlScanner::Token::Text:
        case XmlScanner::Token::CData:
            // Text beside a comment inside the BaseURL belongs to it too.
            if (!m_frames.isEmpty() && m_frames.last().kind == Kind::BaseUrl) {
                const std::optional<QByteArray> piece = m_scanner.token() == XmlScanner::Token::CData
                    ? std::optional<QByteArray>(m_scanner.content().toByteArray())
                    : decodeXmlText(m_scanner.content());
                if (piece)
                    m_baseText += *piece;
                else
                    m_basePlain = false;
            }
            break;
        case XmlScanner::Token::EndDocument:
            return assemble();
        case XmlScanner::Token::Error:
            return std::nullopt;
        }
    }
}

QByteArray Rewrite::assemble()
{
    // Besides what each Representation's own addresses became as it was read.
    QList<Edit> &edits = m_edits;
    for (const BaseNode &node : std::as_const(m_nodes)) {
        if (node.from < 0 || !node.plain || node.written.isEmpty())
            continue;
        if (!node.read && node.fallbackKept)
            continue;
        // One written as a path the player keeps as it is, against the manifest's address.
        const bool path = node.written.startsWith(u'/') && !node.written.startsWith(u"//");
        if (const auto to = local(node.read ? joined(m_manifest, node.value) : node.fallback, path ? Form::Path : Form::Whole);
            to && *to != node.written)
            edits.append({node.from, node.to, *to, false});
    }
    // What each Representation that fetches a shared address elsewhere than its neighbours gets
    // in a template of its own.
    QList<QList<std::pair<QByteArray, QString>>> own(m_representations.size());
    for (const Address &address : std::as_const(m_addresses)) {
        if (address.reads.isEmpty()) {
            if (const auto to = rewritten(address.written, address.fallback, address.fallbackFromManifest);
                to && *to != address.written)
                edits.append({address.from, address.to, *to, true});
            continue;
        }
        const auto writtenFor = [&](const Read &read) { return rewritten(address.written, read.fetched, read.fromManifest); };
        const std::optional<QString> first = writtenFor(address.reads.first());
        const bool alike = std::all_of(address.reads.cbegin() + 1, address.reads.cend(),
                                       [&](const Read &read) { return writtenFor(read) == first; });
        if (alike) {
            if (first && *first != address.written)
                edits.append({address.from, address.to, *first, true});
            continue;
        }
        for (const Read &read : address.reads)
            own[read.representation].append({address.name, writtenFor(read).value_or(address.written)});
    }
    for (qsizetype r = 0; r < m_representations.size(); ++r) {
        if (own[r].isEmpty())
            continue;
        const Representation &rep = m_representations[r];
        QByteArray attributes;
        for (const auto &[name, value] : own[r])
            attributes += ' ' + name + "=\"" + escaped(value, true) + '"';
        if (rep.ownTemplate >= 0) {
            const qsizetype at = m_holders[rep.ownTemplate].attributesEnd;
            edits.append({at, at, {}, false, attributes});
            continue;
        }
        const QByteArray prefix = rep.name.first(rep.name.size() - localName(rep.name).size()).toByteArray();
        QByteArray element = '<' + prefix + "SegmentTemplate" + attributes + "/>";
        if (rep.empty)
            edits.append({rep.insertAt, rep.insertAt + 2, {}, false, '>' + element + "</" + rep.name.toByteArray() + '>'});
        else
            edits.append({rep.insertAt, rep.insertAt, {}, false, element});
    }
    std::stable_sort(edits.begin(), edits.end(), [](const Edit &a, const Edit &b) { return a.from < b.from; });
    qsizetype size = m_text.size();
    for (Edit &edit : edits) {
        if (!edit.address.isNull() && !plainAscii(edit.address)) {
            edit.bytes = escaped(edit.address, edit.attribute);
            edit.address = QString();
        }
        size += (edit.address.isNull() ? edit.bytes.size() : edit.address.size()) - (edit.to - edit.from);
    }
    QByteArray out;
    out.reserve(size);
    qsizetype copied = 0;
    for (const Edit &edit : std::as_const(edits)) {
        out.append(QByteArrayView(m_text).sliced(copied, edit.from - copied));
        if (edit.address.isNull()) {
            out.append(edit.bytes);
        } else {
            const qsizetype at = out.size();
            out.resize(at + edit.address.size());
            std::transform(edit.address.cbegin(), edit.address.cend(), out.begin() + at, [](QChar c) { return char(c.unicode()); });
        }
        copied = edit.to;
    }
    out.append(QByteArrayView(m_text).sliced(copied));
    return out;
}

} // namespace

QByteArray rewriteDashManifest(const QByteArray &text, const QUrl &manifestUrl, const QUrl &localTree, bool *isStatic)
{
    if (isStatic)
        *isStatic = false;
    const std::optional<QByteArray> utf8 = asUtf8(text);
    if (!utf8)
        return text;
    Rewrite rewrite(*utf8, manifestUrl, localTree);
    std::optional<QByteArray> out = rewrite.run();
    if (!out)
        return text;
    if (isStatic)
        *isStatic = rewrite.isStatic();
    return *std::move(out);
}

// Not a coroutine itself: see offLoop on a lambda written inside a co_await.
QCoro::Task<RewrittenDashManifest> rewriteDashManifestOffLoop(QByteArray text, QUrl manifestUrl, QUrl localTree)
{
    return offLoop([text = std::move(text), manifestUrl = std::move(manifestUrl), localTree = std::move(localTree)] {
        RewrittenDashManifest out;
        out.text = rewriteDashManifest(text, manifestUrl, localTree, &out.isStatic);
        return out;
    });
}

} // namespace tavimo
