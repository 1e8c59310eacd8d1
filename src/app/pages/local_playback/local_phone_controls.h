#pragma once

#include "player/playback_controls_params.h"

namespace tavimo {

class LocalPlayerState;
class LocalScreenChrome;
class LocalTransport;

// What the phone layout's transport controls show of the local screen, and where their actions go.
PlaybackControlsParams localPhoneControlsParams(LocalPlayerState &state, LocalTransport &transport,
                                                LocalScreenChrome &chrome);

} // namespace tavimo
