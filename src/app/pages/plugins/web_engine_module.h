#pragma once

#include "app/pages/plugins/web_engine_frame.h"

#include <QString>

namespace tavimo {

// Loads the web engine module on first use and keeps it loaded for the rest of the process.
namespace web_engine_module {

// False when the module or the engine it links is missing; the reason goes to the log once.
bool load();
// The engine's Chromium version, empty without the module.
QString chromiumVersion();
// A new page view, or null without the module.
WebEngineFrame *createFrame(const WebEngineFrame::Hooks &hooks);

} // namespace web_engine_module
} // namespace tavimo
