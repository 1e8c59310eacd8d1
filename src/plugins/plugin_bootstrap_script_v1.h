#pragma once

#include <QString>

namespace tavimo {

// The script that every plugin runtime evaluates before the plugin's entry script: it wires the
// bridge (post, native calls, host calls), removes the other network paths and publishes the
// context object. channelLiteral and contextLiteral are script JSON literals
// (pluginScriptJsonLiteral), never raw text.
QString buildPluginBootstrapScriptV1(const QString &channelLiteral, const QString &contextLiteral);

} // namespace tavimo
