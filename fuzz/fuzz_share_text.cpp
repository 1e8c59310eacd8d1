// Pasted server details: any text, however long or odd, gives groups and never hangs.
#include "server_api/services/server_share_text_parser.h"

#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    tavimo::fuzz::initApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(tavimo::fuzz::bytes(data, size));
    for (const tavimo::ServerShareTextGroup &group : tavimo::ServerShareTextParser::parse(text))
        (void)group;
    return 0;
}
