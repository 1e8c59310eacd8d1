#pragma once

#include "fake_http_server.h"

namespace tavimo::test {

// Serves bytes with Range support (200 or 206, content-range, accept-ranges) like a file server.
FakeHandler rangeServing(QByteArray content, QByteArray contentType = "video/x-matroska");

} // namespace tavimo::test
