/*
 * Sorts header names and values by comparing characters, with no state beyond one constant list.
 * Names are matched against that list after trimming and without regard to case. The safety checks
 * only accept or refuse and never alter the text, so acting on the answer is left to the caller.
 * Text overloads for names reduce to the byte ones, while the text check for values has its own,
 * wider set of refused characters.
 */
#include "core/credential_headers.h"

#include <QString>

#include <algorithm>

namespace tavimo {

const QList<QByteArray> &credentialHeaderNames()
{
    static const QList<QByteArray> names{"Authorization", "Proxy-Authorization", "Cookie",
                                         "X-Emby-Token",  "X-Emby-Authorization", "X-MediaBrowser-Token",
                                         "X-Plex-Token",  "X-AppSecret"};
    return names;
}

bool isCredentialHeaderName(QByteArrayView name)
{
    const QByteArrayView trimmed = name.trimmed();
    const auto &names = credentialHeaderNames();
    return std::any_of(names.begin(), names.end(),
                       [&](const QByteArray &n) { return trimmed.compare(n, Qt::CaseInsensitive) == 0; });
}

bool isCredentialHeaderName(QStringView name)
{
    // The Latin-1 copy is a temporary that lives until the call returns, so the view into it stays
    // valid.
    return isCredentialHeaderName(QByteArrayView(name.trimmed().toLatin1()));
}

bool isSafeHeaderName(QByteArrayView name)
{
    // An RFC 9110 token: visible ASCII without separators.
    if (name.isEmpty())
        return false;
    static constexpr std::string_view separators = "\"(),/:;<=>?@[\\]{}";
    return std::all_of(name.begin(), name.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u > 0x20 && u < 0x7f && separators.find(c) == std::string_view::npos;
    });
}

bool isSafeHeaderValue(QByteArrayView value)
{
    // Tabs are allowed inside a value; every other control character (CR and LF above all) is not.
    return std::none_of(value.begin(), value.end(), [](char c) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and count as a control
        // character without this cast.
        const auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && u != '\t') || u == 0x7f;
    });
}

bool isSafeHeaderName(QStringView name)
{
    // toLatin1() is only defined for Latin-1 text, so other characters are refused before the
    // conversion. An empty name passes this test and is refused by the byte overload.
    return std::all_of(name.begin(), name.end(), [](QChar c) { return c.unicode() < 0x80; })
        && isSafeHeaderName(QByteArrayView(name.toLatin1()));
}

bool isSafeHeaderValue(QStringView value)
{
    // Also refuses the C1 controls (0x7f to 0x9f) and the Unicode line and paragraph separators.
    // An empty value passes.
    return std::none_of(value.begin(), value.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u < 0x20 && u != '\t') || (u >= 0x7f && u < 0xa0) || u == 0x2028 || u == 0x2029;
    });
}

} // namespace tavimo
