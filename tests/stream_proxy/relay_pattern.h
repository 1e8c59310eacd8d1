#pragma once

#include <QByteArray>

namespace tavimo::test {

// Bytes that differ from their neighbours, so a body moved by a relay shows any shift or gap.
inline QByteArray relayPattern(int size)
{
    QByteArray b(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        b[i] = char('a' + (i * 7) % 26);
    return b;
}

} // namespace tavimo::test
