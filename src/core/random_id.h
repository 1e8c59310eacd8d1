#pragma once

#include <QString>

namespace tavimo {

// An id of `length` lower-case letters and digits from the system's secure random source: ids
// that name devices, saved servers and relayed streams must not be guessable.
QString randomId(int length);

} // namespace tavimo
