// STRM text: targets, "#EXTVLCOPT:" lines, quotes and pipe options.
#include "streams/strm/strm_target_parser.h"

#include "fuzz_support.h"

// Parses the input as UTF-8 text with a limit of 16 targets and aborts if more come back; 16
// itself is allowed.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    tavimo::fuzz::initApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(tavimo::fuzz::bytes(data, size));
    const QList<tavimo::StrmTarget> targets = tavimo::StrmTargetParser::parse(text, 16);
    if (targets.size() > 16)
        abort();
    return 0;
}
