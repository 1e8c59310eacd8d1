#pragma once

#include <QString>

namespace tavimo::test {

struct ClipSpec
{
    int seconds = 3;
    int width = 320;
    int height = 240;
    int fps = 25;
    bool audio = true;
    QString container = QStringLiteral("mkv");
    QString videoCodec = QStringLiteral("libx264");
};

// Makes a test clip with ffmpeg (testsrc2 + sine); clips are cached per test run, under
// TAVIMO_TEST_CLIP_DIR when set. Fails the test (QFAIL-style abort) when ffmpeg fails.
QString makeTestClip(const ClipSpec &spec = {});

} // namespace tavimo::test
