/*
 * Supplies canned WebDAV listings and turns results into plain strings that tests can compare. An
 * XML body, either the empty one or the odd listing, goes through multistatus to become a fake
 * server reply. On the client side, errorOf runs a coroutine to its end and reduces the outcome to
 * a failure text, while text does the same for a URL. Everything is inline or a template, so
 * several test sources can include the header without duplicate definitions.
 */
#pragma once

#include "await.h"
#include "core/failure_message.h"
#include "fake_http_server.h"

#include <QByteArray>
#include <QCoroTask>
#include <QUrl>

namespace tavimo::test {

// Well-formed XML whose root has no response elements, so it describes a listing with no entries,
// not even the folder itself.
inline const QByteArray emptyMultistatus = "<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\"/>";

inline FakeResponse multistatus(QByteArray body = emptyMultistatus)
{
    // 207 is the Multi-Status code WebDAV uses for such bodies. The body is a by-value parameter,
    // so moving it leaves emptyMultistatus untouched.
    return FakeResponse::text(207, std::move(body), "application/xml; charset=utf-8");
}

// The failure text of a task, or nothing when it succeeded.
template<typename T>
QString errorOf(QCoro::Task<T> task)
{
    try {
        // The task is move-only, hence the move. Its result is dropped, which lets T be any type,
        // including void.
        await(std::move(task));
    } catch (...) {
        // Called inside the handler because it takes no argument: the exception is current only
        // here.
        return failureText();
    }
    return QString();
}

inline QString text(const QUrl &url)
{
    // Keeps percent escapes, so a%20file.mkv stays as it is instead of showing a space, and
    // encoding differences remain visible in comparisons.
    return url.toString(QUrl::FullyEncoded);
}

// A listing of /dir/ with the quirks servers produce: default and prefixed DAV namespaces, the
// folder itself under another spelling, a 404 propstat before the 200 one, bad sizes and
// dates, an element of a foreign namespace, an absolute href on another host, CDATA.
inline const QByteArray oddListingXml = R"(<?xml version="1.0" encoding="utf-8"?>
<multistatus xmlns="DAV:" xmlns:x="urn:other">
 <response><href>/dir</href>
  <propstat><prop><resourcetype><collection/></resourcetype></prop><status>HTTP/1.1 200 OK</status></propstat>
 </response>
 <response><href> /di%72/ </href>
  <propstat><prop><resourcetype><collection/></resourcetype></prop><status>HTTP/1.1 200 OK</status></propstat>
 </response>
 <response><href>sub/</href>
  <propstat><prop><resourcetype><collection/></resourcetype></prop><status>HTTP/1.1 200 OK</status></propstat>
 </response>
 <response><href>/dir/%20/</href>
  <propstat><prop><resourcetype><collection/></resourcetype></prop><status>HTTP/1.1 200 OK</status></propstat>
 </response>
 <response><href>/dir/a%20file.mkv</href>
  <propstat><prop><displayname>wrong</displayname><getcontentlength>1</getcontentlength></prop><status>HTTP/1.1 404 Not Found</status></propstat>
  <propstat><prop><getcontentlength>12a</getcontentlength><getlastmodified>not a date</getlastmodified><getcontenttype> </getcontenttype></prop><status>HTTP/1.1 200 OK</status></propstat>
 </response>
 <x:response><href>/dir/foreign</href></x:response>
 <response><x:href>/dir/also-foreign</x:href></response>
 <D:response xmlns:D="DAV:"><D:href>http://other.example/dir/remote.txt</D:href>
  <D:propstat><D:prop><D:displayname><![CDATA[Remote ]]>name</D:displayname><D:getcontentlength>42</D:getcontentlength>
   <D:getlastmodified>Sunday, 06-Nov-94 08:49:37 GMT</D:getlastmodified></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat>
 </D:response>
 <response><href></href></response>
 <response><propstat><prop/><status>HTTP/1.1 200 OK</status></propstat></response>
 <response><href>/dir/B.txt</href>
  <propstat><prop><resourcetype/><getlastmodified>Sun Nov  6 08:49:37 1994</getlastmodified><getcontenttype>text/plain</getcontenttype></prop><status>HTTP/1.1 200 OK</status></propstat>
 </response>
 <response><href>/dir/noprops</href></response>
 <response><href>/dir/c.bin</href>
  <propstat><prop><displayname>  Shown  </displayname><getcontentlength>7</getcontentlength><getlastmodified>Sun, 06 Nov 1994 08:49:37 GMT</getlastmodified></prop><status>HTTP/1.1 200 OK</status></propstat>
 </response>
</multistatus>
)";

} // namespace tavimo::test
