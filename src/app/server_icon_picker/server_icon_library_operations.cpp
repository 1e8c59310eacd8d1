/*
 * Binds the four operations to the application state. Each lambda keeps a reference to the state
 * and asks it anew on each call, so urls() returns the list as it is then.
 */
#include "app/server_icon_picker/server_icon_library_operations.h"

#include "state/app_state.h"

namespace tavimo {

ServerIconLibraryOperations ServerIconLibraryOperations::of(AppState &state)
{
    return {[&state] { return state.settings().serverIconLibraryUrls; },
            [&state](QString url) { return state.appearanceSettings().addServerIconLibraryUrl(std::move(url)); },
            [&state](int index) { return state.appearanceSettings().removeServerIconLibraryUrlAt(index); },
            [&state](int from, int to) { return state.appearanceSettings().reorderServerIconLibraryUrls(from, to); }};
}

} // namespace tavimo
