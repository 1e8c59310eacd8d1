/*
 * Cleans and edits single settings values: addresses, string lists, JSON lists, the theme and the
 * language. The functions keep no state and work on copies or views, so a caller has to store the
 * returned value. The list cleaners run the matching single-address cleaner on each entry and drop
 * those that come back empty. Unrecognised theme or language text falls back to a fixed choice.
 */
#include "state/settings_edits.h"

#include "core/trim_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace tavimo::settings_edits {

namespace {

// The characters form a set, not a suffix: with "?#", both "a?#" and "a#?" end as "a".
QString chopAll(QString text, QStringView characters)
{
    while (!text.isEmpty() && characters.contains(text.back()))
        text.chop(1);
    return text;
}

// A typed address that names no scheme is taken as https.
QUrl schemedUrl(const QString &typed)
{
    QUrl url(typed);
    // Without a scheme, "nas.local/x" parses as a bare path; parsing again with the prefix makes
    // "nas.local" the host. An invalid URL is passed on, so callers must check for it.
    if (url.isValid() && url.scheme().isEmpty())
        url = QUrl(u"https://" + typed);
    return url;
}

} // namespace

bool differs(double current, double next, double threshold)
{
    const double difference = std::abs(current - next);
    // Every comparison with NaN is false, so without the explicit test a NaN on either side would
    // count as no change. A difference equal to the threshold counts as a change.
    return std::isnan(difference) || difference >= threshold;
}

bool containsIgnoringCase(const QStringList &list, const QString &text)
{
    return list.contains(text, Qt::CaseInsensitive);
}

QStringList withoutIndex(QStringList list, int index)
{
    // The index must lie within the list; it is not checked here.
    list.removeAt(index);
    return list;
}

QStringList reordered(QStringList list, int from, int to)
{
    const QString moved = list.takeAt(from);
    // `to` is a gap in the list before removal, and taking an earlier item out shifts later gaps
    // down by one. With A B C D, moving 0 to 3 inserts at 2 and gives B C A D; moving 3 to 1 gives
    // A D B C.
    const int target = std::clamp(from < to ? to - 1 : to, 0, int(list.size()));
    list.insert(target, moved);
    return list;
}

QStringList normalizedDanmakuApiUrls(const QStringList &urls)
{
    QStringList out;
    for (const QString &url : urls) {
        const QString normalized = normalizeDanmakuApiUrl(url);
        if (!normalized.isEmpty())
            out.append(normalized);
    }
    return out;
}

QStringList normalizedServerIconLibraryUrls(const QStringList &urls)
{
    QStringList out;
    for (const QString &url : urls) {
        const QString normalized = normalizeServerIconLibraryUrl(url);
        // Duplicates are compared after cleaning and regardless of case; the first spelling wins
        // and the order is kept.
        if (!normalized.isEmpty() && !containsIgnoringCase(out, normalized))
            out.append(normalized);
    }
    return out;
}

QStringList readStringList(const QJsonValue &value)
{
    // A lone string is accepted as a list of one.
    if (value.isString()) {
        const QString text = trimText(value.toString());
        return text.isEmpty() ? QStringList{} : QStringList{text};
    }
    if (!value.isArray())
        return {};
    QStringList out;
    for (const QJsonValue &item : value.toArray()) {
        QString text;
        if (item.isNull() || item.isUndefined())
            continue;
        // A JSON document holds only an object or an array, so scalars take the last branch, where
        // true becomes "true".
        if (item.isObject())
            text = QString::fromUtf8(QJsonDocument(item.toObject()).toJson(QJsonDocument::Compact));
        else if (item.isArray())
            text = QString::fromUtf8(QJsonDocument(item.toArray()).toJson(QJsonDocument::Compact));
        else
            text = item.toVariant().toString();
        text = trimText(text);
        if (!text.isEmpty())
            out.append(text);
    }
    return out;
}

ThemeMode decodeThemeMode(QStringView text)
{
    // The match is exact, case included: "Dark" gives System.
    if (text == u"light")
        return ThemeMode::Light;
    if (text == u"dark")
        return ThemeMode::Dark;
    return ThemeMode::System;
}

QString normalizePlaybackProxyUrl(QStringView text)
{
    const QString trimmed = trimText(text);
    if (trimmed.isEmpty())
        return {};
    const QUrl url(trimmed);
    if (!url.isValid())
        return {};
    const QString scheme = trimText(url.scheme()).toLower();
    int defaultPort = 0;
    if (scheme == u"http")
        defaultPort = 80;
    else if (scheme == u"https")
        defaultPort = 443;
    else if (scheme != u"socks5" && scheme != u"socks4")
        return {};
    const QString host = trimText(url.host()).toLower();
    const int port = url.port(defaultPort);
    if (host.isEmpty() || port < 1 || port > 65535)
        return {};
    // Building a new URL leaves user info, path, query and fragment behind.
    QUrl out;
    out.setScheme(scheme);
    out.setHost(host);
    if (port != defaultPort)
        out.setPort(port);
    return out.toString(QUrl::FullyEncoded);
}

QString normalizeDanmakuApiUrl(QStringView text)
{
    const QString trimmed = trimText(text);
    if (trimmed.isEmpty())
        return {};
    QUrl url = schemedUrl(trimmed);
    if (!url.isValid())
        return chopAll(trimmed, u"/");
    url.setQuery(QString());
    url.setFragment(QString());
    url.setPath(chopAll(url.path(QUrl::FullyEncoded), u"/"), QUrl::StrictMode);
    return chopAll(chopAll(url.toString(QUrl::FullyEncoded), u"?#"), u"/");
}

QString normalizeDesktopUiLanguage(QStringView text)
{
    const QString v = trimText(text).toLower();
    // Lower-casing first lets the returned "enUs" map to itself when it is read again.
    if (v == u"en" || v == u"enus" || v == u"en-us" || v == u"en_us")
        return QStringLiteral("enUs");
    return QStringLiteral("zhCn");
}

QString normalizeServerIconLibraryUrl(QStringView text)
{
    const QString trimmed = trimText(text);
    if (trimmed.isEmpty())
        return {};
    QUrl url = schemedUrl(trimmed);
    if (!url.isValid())
        return {};
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return {};
    url.setFragment(QString());
    // The query is kept, but a lone closing "?" is cut so that it does not make a second entry of
    // the same address.
    return chopAll(url.toString(QUrl::FullyEncoded), u"?#");
}

} // namespace tavimo::settings_edits
