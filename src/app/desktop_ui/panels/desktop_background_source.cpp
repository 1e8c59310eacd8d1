/*
 * Sorts the user's text into nothing, a web address or a local path, by its scheme first and by
 * its shape when it has none.
 */
#include "app/desktop_ui/panels/desktop_background_source.h"

#include <QRegularExpression>
#include <QUrl>

namespace tavimo {

bool looksLikeNetworkUrlWithoutScheme(QStringView text)
{
    const QString v = text.trimmed().toString();
    if (v.isEmpty())
        return false;
    if (v.startsWith(u"\\\\") || v.startsWith(u'/') || v.startsWith(u"~/"))
        return false;
    static const QRegularExpression drive(u"^[a-zA-Z]:[\\\\/]"_qs);
    if (drive.match(v).hasMatch())
        return false;
    if (v.contains(u'\\') || v.contains(QRegularExpression(u"\\s"_qs)))
        return false;
    // For "example.com/a.jpg" the host is "example.com", whose dot makes it an address.
    const QString host = v.section(u'/', 0, 0);
    if (host.compare(u"localhost", Qt::CaseInsensitive) == 0)
        return true;
    return host.contains(u'.');
}

DesktopBackgroundSource desktopBackgroundSource(QStringView text)
{
    using Kind = DesktopBackgroundSource::Kind;
    const QString v = text.trimmed().toString();
    if (v.isEmpty())
        return {};
    const QUrl url(v, QUrl::TolerantMode);
    const QString scheme = url.isValid() ? url.scheme().toLower() : QString();
    if (scheme == u"http" || scheme == u"https")
        return {Kind::network, v};
    if (scheme == u"file")
        return {Kind::file, url.toLocalFile()};
    if (scheme.isEmpty() && looksLikeNetworkUrlWithoutScheme(v))
        return {Kind::network, u"https://"_qs + v};
    // A drive letter parses as a scheme: "C:/pics/a.jpg" has the scheme "c", matches none of the
    // cases above and is kept unchanged as a path.
    return {Kind::file, v};
}

} // namespace tavimo
