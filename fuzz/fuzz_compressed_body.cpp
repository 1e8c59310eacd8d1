// Compressed bodies from a server: any bytes, in any pieces, give pieces no larger than asked, stop
// when the taker says so, and end whole or damaged, never past the bytes they were given.
#include "server_api/network/body_inflater.h"

#include "fuzz_support.h"

#include <algorithm>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    tavimo::fuzz::initApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    // First byte: the coding; second: the size of the pieces the body arrives in and, in its low
    // bits, how much may be handed on per turn.
    tavimo::BodyInflater inflater(data[0] & 1);
    const qsizetype arrival = 1 + data[1];
    const QByteArray body = tavimo::fuzz::bytes(data + 2, size - 2);
    constexpr qint64 pieceBytes = 4096;
    constexpr qint64 cap = 8 * 1024 * 1024;
    const qint64 budget = pieceBytes * (1 + (data[1] & 7));
    qint64 taken = 0;
    qint64 thisTurn = 0;
    const auto take = [&](QByteArray piece) {
        if (piece.isEmpty() || piece.size() > pieceBytes)
            std::abort();
        taken += piece.size();
        thisTurn += piece.size();
        return taken < cap;
    };
    // A turn hands on its budget and at most one piece beyond it; input left over waits for the next.
    const auto turn = [&](QByteArrayView input) {
        thisTurn = 0;
        const auto fed = inflater.feed(input, pieceBytes, budget, take);
        if (thisTurn > budget + pieceBytes)
            std::abort();
        return fed;
    };
    for (qsizetype at = 0; at < body.size(); at += arrival) {
        auto fed = turn(QByteArrayView(body).sliced(at, std::min(arrival, body.size() - at)));
        while (fed == tavimo::BodyInflater::Fed::More && inflater.hasPending())
            fed = turn({});
        if (fed == tavimo::BodyInflater::Fed::Damaged && inflater.error().isEmpty())
            std::abort();
        if (fed != tavimo::BodyInflater::Fed::More)
            break;
    }
    (void)inflater.complete();
    return 0;
}
