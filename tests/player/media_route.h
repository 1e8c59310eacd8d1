#pragma once

#include "fake_http_server.h"

#include <QByteArray>
#include <QString>

namespace tavimo::test {

// Serves bytes at a path with byte-range support, as media servers do.
void serveMedia(FakeHttpServer &server, const QString &path, QByteArray bytes,
                QByteArray contentType = "video/x-matroska");

// Reads a whole file; fails the process when it cannot.
QByteArray readFileBytes(const QString &path);

} // namespace tavimo::test
