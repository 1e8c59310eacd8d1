#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

namespace tavimo::test {

// A four-second DASH presentation made by ffmpeg: the manifest's text and its files by name
// ("init-stream0.m4s", "chunk-stream0-00001.m4s"...).
struct DashPresentation
{
    QByteArray manifest;
    QHash<QString, QByteArray> files;
};

DashPresentation makeDashPresentation();

} // namespace tavimo::test
