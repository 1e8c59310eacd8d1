/*
 * Reads version texts of three dot-separated integers and orders them. tryParse trims the text,
 * cuts it at the first "-" and then at the first "+", and hands the three remaining parts to
 * parseIntPart; one bad part leaves the whole result invalid. The comparison functions parse
 * afresh on each call and keep no state.
 */
#include "plugins/plugin_sem_ver.h"

#include <QStringList>

#include <limits>
#include <optional>

namespace tavimo {

namespace {

// The usual integer syntax: surrounding white space, an optional "+", a "0x" prefix for hex.
std::optional<qint64> parseIntPart(QStringView part)
{
    QStringView s = part.trimmed();
    if (s.startsWith(u'+'))
        s = s.mid(1);
    int base = 10;
    // Digits must follow the prefix: "0x1F" is read as 31, while a bare "0x" stays in base 10 and
    // fails on the "x".
    if (s.size() > 2 && s[0] == u'0' && (s[1] == u'x' || s[1] == u'X')) {
        base = 16;
        s = s.mid(2);
    }
    if (s.isEmpty())
        return std::nullopt;
    for (QChar c : s) {
        // isDigit also accepts the digits of other scripts, hence the ASCII bound.
        const bool digit = c.isDigit() && c.unicode() < 128;
        const bool hex = base == 16 && ((c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'));
        if (!digit && !hex)
            return std::nullopt;
    }
    bool ok = false;
    const qulonglong value = s.toULongLong(&ok, base);
    // Larger values would turn negative in the cast below.
    if (!ok || value > qulonglong(std::numeric_limits<qint64>::max()))
        return std::nullopt;
    return qint64(value);
}

} // namespace

SemVer SemVer::tryParse(const QString &text)
{
    SemVer out;
    out.text = text;
    QStringView core = QStringView(text).trimmed();
    // A leading "-" leaves an empty core, so "-1.2.3" is invalid rather than negative;
    // "1.2.3-beta+5" becomes "1.2.3".
    core = core.left(core.indexOf(u'-') < 0 ? core.size() : core.indexOf(u'-'));
    core = core.left(core.indexOf(u'+') < 0 ? core.size() : core.indexOf(u'+'));
    core = core.trimmed();
    const QList<QStringView> parts = core.split(u'.');
    if (parts.size() != 3)
        return out;
    const auto major = parseIntPart(parts[0]);
    const auto minor = parseIntPart(parts[1]);
    const auto patch = parseIntPart(parts[2]);
    if (!major || !minor || !patch)
        return out;
    out.major = *major;
    out.minor = *minor;
    out.patch = *patch;
    out.isValid = true;
    return out;
}

int SemVer::compareTo(const SemVer &other) const
{
    if (major != other.major)
        return major < other.major ? -1 : 1;
    if (minor != other.minor)
        return minor < other.minor ? -1 : 1;
    if (patch != other.patch)
        return patch < other.patch ? -1 : 1;
    return 0;
}

int comparePluginSemVerV1(const QString &a, const QString &b)
{
    const SemVer va = SemVer::tryParse(a);
    const SemVer vb = SemVer::tryParse(b);
    if (!va.isValid && !vb.isValid)
        return 0;
    if (!va.isValid)
        return -1;
    if (!vb.isValid)
        return 1;
    return va.compareTo(vb);
}

bool isPluginSemVerV1(const QString &text)
{
    return SemVer::tryParse(text).isValid;
}

} // namespace tavimo
