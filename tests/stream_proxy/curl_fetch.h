#pragma once

#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <QTest>

namespace tavimo::test {

struct CurlResult
{
    int status = 0;
    QByteArray head; // lower-cased
    QByteArray body;
};

// Runs curl in its own process while this thread keeps serving the relay under test.
inline CurlResult curl(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("curl"), QStringList{"-s", "-D", "-", "--max-time", "20"} + args);
    QElapsedTimer t;
    t.start();
    while (p.state() != QProcess::NotRunning && t.elapsed() < 30000)
        QTest::qWait(5);
    const QByteArray out = p.readAllStandardOutput();
    const qsizetype split = out.indexOf("\r\n\r\n");
    CurlResult r;
    r.head = out.left(split).toLower();
    r.body = split < 0 ? QByteArray() : out.mid(split + 4);
    r.status = r.head.mid(9, 3).toInt();
    return r;
}

} // namespace tavimo::test
