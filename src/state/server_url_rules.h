#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// Address and text rules shared by adding, entering and editing saved servers. None of them
// fails: what does not parse is returned unchanged or rejected.
namespace tavimo {

// The trimmed input when it parses with a scheme, else defaultScheme + "://" + the trimmed input.
QString normalizeUrl(QStringView input, QStringView defaultScheme = u"https");
// Drops a trailing "web" or "web/index.html" (any case) and the query and fragment, so that an
// address copied from a server's web interface becomes its base URL.
QString normalizeServerBaseUrl(QStringView input);
// Parses, with scheme http or https and a host.
bool isValidHttpUrl(QStringView text);
// The host of the URL, or the text itself when it has none.
QString suggestServerName(QStringView url);
// The HTTP status (100..599) a failure text mentions: "HTTP 401", "(404)", "[500]", "（401）".
std::optional<int> extractHttpStatusCode(QStringView text);
// The server address in a failed login's text ("<url>: HTTP <status>" reasons), preferring a
// reason with 401 or 403; the login request path is cut off.
std::optional<QString> tryExtractAuthBaseUrl(QStringView text);

// A user name and password typed inside an address ("https://bob:pw@host/..."). They are taken
// out of `address` (which is left without them) so that they never land in the settings file
// next to the address; the caller keeps them where names and secrets belong.
struct AddressUserInfo
{
    QString username;
    QString password;
    bool found = false;
};
AddressUserInfo takeUserInfo(QString &address, QStringView defaultScheme = u"https");

} // namespace tavimo
