#pragma once

#include "fake_http_server.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace tavimo::test {

// The demo server's plugin source under "/plugin-source/": registry.json and one script plugin
// (a page and two slots) at plugins/<id>/<version>/. Nothing for other paths.
std::optional<FakeResponse> demoPluginSourceResponse(const QString &apiPath, const QUrl &baseUrl);
// The demo plugin's manifest on a server.
QUrl demoPluginManifestUrl(const QUrl &baseUrl);

} // namespace tavimo::test
