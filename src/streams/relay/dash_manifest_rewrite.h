#pragma once

#include "core/xml_scanner.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QUrl>

namespace tavimo {

// A DASH manifest whose addresses on the manifest's own origin that would not come back through
// the relay by themselves (absolute paths such as "/dash/seg.m4s", and absolute or
// scheme-relative URLs of that origin) are moved under `localTree`, the relay address that stands
// for the origin's root ("http://127.0.0.1:PORT/stream/<id>/d"). Each address is resolved against
// the BaseURL in force at its element (MPD, Period, AdaptationSet, Representation), so an
// absolute path under a BaseURL of another host stays with that host. Only the places that hold
// addresses are read: BaseURL text and the media, initialization, index, sourceURL and
// bitstreamSwitching attributes; template identifiers ("$Number$") are kept as written, and so
// is every other byte of the manifest. Relative addresses already resolve under the relay, and
// other origins are left alone. Text that is not well-formed XML comes back unchanged.
//
// The work goes in one pass over the bytes, a slice at a time, holding the manifest, the result
// and the open elements.
class DashManifestRewriter
{
public:
    DashManifestRewriter(QByteArray text, QUrl manifestUrl, QUrl localTree);
    DashManifestRewriter(const DashManifestRewriter &) = delete;
    DashManifestRewriter &operator=(const DashManifestRewriter &) = delete;

    // Goes on for about `budgetBytes` of the manifest; true once the whole is done.
    bool advance(qsizetype budgetBytes);
    // The rewritten manifest, once `advance` returned true.
    QByteArray takeResult();

private:
    struct Base
    {
        QUrl url;
        bool ownOrigin = false;
    };
    struct Frame
    {
        qsizetype inherited = 0; // index in m_bases of the base in force at the element
        qsizetype own = 0;       // the base for its children: its first BaseURL's, else the inherited
    };

    std::optional<QString> mapped(const QString &written, const Base &base) const;
    void startElement();
    void endElement();
    void replace(qsizetype from, qsizetype to, const QByteArray &with);

    const QByteArray m_text;
    const QUrl m_manifestUrl;
    const QUrl m_localTree;
    const QString m_treePath;
    XmlScanner m_scanner;
    QList<Base> m_bases;
    QList<Frame> m_frames;
    // The open BaseURL element: its depth, where its content begins, its text so far.
    qsizetype m_baseUrlDepth = -1;
    qsizetype m_baseUrlContent = 0;
    QByteArray m_baseUrlText;
    bool m_baseUrlPlain = true;
    QByteArray m_out;
    qsizetype m_copied = 0;
    qsizetype m_addresses = 0; // addresses looked at, which weigh on a slice
    bool m_done = false;
    bool m_failed = false;
};

QByteArray rewriteDashManifest(const QByteArray &text, const QUrl &manifestUrl, const QUrl &localTree);

// The same, a slice at a time between turns of the event loop, so that a long manifest does not
// hold up the loop's other work.
QCoro::Task<QByteArray> rewriteDashManifestInSlices(QByteArray text, QUrl manifestUrl, QUrl localTree);

} // namespace tavimo
