/*
 * Builds a static MPEG-DASH manifest as one byte array, appending the elements in document order,
 * so its size grows with the product of the two arguments.
 */
#pragma once

#include <QByteArray>

namespace tavimo::test {

// A three-hour film written as a SegmentList: 12 representations of 5,400 two-second segments,
// each segment an absolute path on the manifest's origin (about 2.9 MB).
inline QByteArray dashFilmManifest(int representations = 12, int segments = 5400)
{
    // PT3H fits the default count: 5,400 segments of 2000/1000 s make 10,800 s.
    QByteArray xml("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                   "<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" type=\"static\" "
                   "mediaPresentationDuration=\"PT3H\" minBufferTime=\"PT2S\" profiles=\"urn:mpeg:dash:profile:isoff-main:2011\">\n"
                   " <Period id=\"0\">\n");
    for (int r = 0; r < representations; ++r) {
        const QByteArray id = QByteArray::number(r);
        // Sets hold six representations: ids 0 to 5 are video, and each set from id 6 on is audio.
        if (r % 6 == 0)
            xml.append("  <AdaptationSet mimeType=\"").append(r < 6 ? "video/mp4" : "audio/mp4").append("\">\n");
        xml.append("   <Representation id=\"").append(id).append("\" bandwidth=\"");
        xml.append(QByteArray::number(400000 * (r + 1))).append("\">\n");
        xml.append("    <SegmentList timescale=\"1000\" duration=\"2000\">\n");
        xml.append("     <Initialization sourceURL=\"/film/").append(id).append("/init.mp4\"/>\n");
        for (int s = 0; s < segments; ++s)
            xml.append("     <SegmentURL media=\"/film/").append(id).append('/').append(QByteArray::number(s)).append(".m4s\"/>\n");
        xml.append("    </SegmentList>\n   </Representation>\n");
        // The last representation closes its set even when that is not full: 8 representations
        // give a set of six and a set of two.
        if (r % 6 == 5 || r == representations - 1)
            xml.append("  </AdaptationSet>\n");
    }
    return xml.append(" </Period>\n</MPD>\n");
}

} // namespace tavimo::test
