#pragma once

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <cstdio>
#include <optional>

// Starts this benchmark's own program with "--serve": the demo media server in a process of its
// own, so that its work stays out of the figures. Returns the line it prints once it listens
// (base URL, token, user id, server id), or nothing, said on stderr, when it did not start.
inline std::optional<QStringList> startDemoServerChild(QProcess &server, int startLimitMs)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    server.setProcessEnvironment(env);
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--serve")});
    if (!server.waitForReadyRead(startLimitMs)) {
        std::fprintf(stderr, "the demo server did not start\n");
        return std::nullopt;
    }
    const QStringList reach = QString::fromUtf8(server.readLine()).trimmed().split(u' ');
    if (reach.size() != 4) {
        std::fprintf(stderr, "the demo server did not say where it is\n");
        return std::nullopt;
    }
    return reach;
}
