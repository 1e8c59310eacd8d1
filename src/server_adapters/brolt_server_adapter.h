#pragma once

#include "server_adapters/tavimo_emby_adapter.h"

namespace tavimo {

// What the partner edition uses for Emby and Jellyfin servers; it behaves as the main adapter.
class BroltServerAdapter : public TavimoEmbyAdapter
{
public:
    using TavimoEmbyAdapter::TavimoEmbyAdapter;
};

} // namespace tavimo
