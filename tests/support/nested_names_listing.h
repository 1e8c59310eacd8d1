#pragma once

#include <QByteArray>
#include <QString> // the concatenation of byte arrays

namespace tavimo::test {

// A PROPFIND answer for /dav/ whose responses nest inside each other's display names, `levels`
// deep, with `textBytes` of text at the bottom: read as the listing rules say, every level's name
// would hold all the text below it.
inline QByteArray nestedNamesListing(int levels, qsizetype textBytes)
{
    QByteArray xml = R"(<?xml version="1.0" encoding="utf-8"?><d:multistatus xmlns:d="DAV:">)"
                     R"(<d:response><d:href>/dav/</d:href><d:propstat><d:prop><d:resourcetype><d:collection/></d:resourcetype>)"
                     R"(</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>)";
    for (int i = 0; i < levels; ++i)
        xml += QByteArray("<d:response><d:href>/dav/n") + QByteArray::number(i)
            + QByteArray(".mkv</d:href><d:propstat><d:status>HTTP/1.1 200 OK</d:status><d:prop><d:displayname>");
    xml += QByteArray(textBytes, 'N');
    xml += QByteArray("</d:displayname></d:prop></d:propstat></d:response>").repeated(levels);
    return xml + QByteArray("</d:multistatus>");
}

} // namespace tavimo::test
