#include "app/services/tv_remote/tv_remote_command_dispatcher.h"

namespace tavimo {

TvRemoteCommandDispatcher &TvRemoteCommandDispatcher::instance()
{
    static TvRemoteCommandDispatcher dispatcher;
    return dispatcher;
}

} // namespace tavimo
