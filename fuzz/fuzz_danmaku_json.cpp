// Answers of the danmaku API: match results and comment lists turned into items.
#include "core/errors.h"
#include "player/danmaku/dandanplay_api_models.h"
#include "player/danmaku/danmaku_parser.h"

#include "fuzz_support.h"

#include <QJsonDocument>

// Reads one JSON object twice, first as a match answer and then as a comment answer, whatever it
// was meant to be. The shift of the last match is carried into the comment parser, so fuzzed
// shifts reach it too.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    tavimo::fuzz::initApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace tavimo;
    const QJsonDocument doc = QJsonDocument::fromJson(fuzz::bytes(data, size));
    if (!doc.isObject())
        return 0;
    const QJsonObject json = doc.object();
    double shift = 0;
    try {
        const DandanplayMatchResponse match = DandanplayMatchResponse::fromJson(json);
        for (const DandanplayMatchResult &m : match.matches) {
            // A match that was accepted must carry a positive episode id.
            if (m.episodeId <= 0)
                abort();
            shift = m.shift;
        }
    } catch (const FormatError &) {
    }
    // A separate try, so a rejected match answer still gets its comments read, with shift left at
    // 0.
    try {
        const DandanplayCommentResponse comments = DandanplayCommentResponse::fromJson(json);
        (void)DanmakuParser::parseDandanplayComments(comments.comments, shift);
    } catch (const FormatError &) {
    }
    return 0;
}
