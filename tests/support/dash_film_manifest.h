#pragma once

#include <QByteArray>

namespace tavimo::test {

// A three-hour film written as a SegmentList: 12 representations of 5,400 two-second segments,
// each segment an absolute path on the manifest's origin (about 2.9 MB).
inline QByteArray dashFilmManifest(int representations = 12, int segments = 5400)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                     "<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" type=\"static\" "
                     "mediaPresentationDuration=\"PT3H\" minBufferTime=\"PT2S\">\n <Period id=\"0\">\n";
    for (int r = 0; r < representations; ++r) {
        const QByteArray id = QByteArray::number(r);
        if (r % 6 == 0)
            xml += QByteArray("  <AdaptationSet mimeType=\"") + (r < 6 ? "video/mp4" : "audio/mp4") + "\">\n";
        xml += "   <Representation id=\"" + id + "\" bandwidth=\"" + QByteArray::number(400000 * (r + 1)) + "\">\n"
               "    <SegmentList timescale=\"1000\" duration=\"2000\">\n"
               "     <Initialization sourceURL=\"/film/" + id + "/init.mp4\"/>\n";
        for (int s = 0; s < segments; ++s)
            xml += "     <SegmentURL media=\"/film/" + id + "/" + QByteArray::number(s) + ".m4s\"/>\n";
        xml += "    </SegmentList>\n   </Representation>\n";
        if (r % 6 == 5 || r == representations - 1)
            xml += "  </AdaptationSet>\n";
    }
    return xml + " </Period>\n</MPD>\n";
}

} // namespace tavimo::test
