#pragma once

#include <QString>

namespace tavimo {

// Text of a network rate: "—" for NaN, infinite or negative rates, then B/s, KB/s, MB/s or GB/s.
QString formatBytesPerSecond(double bytesPerSecond);

} // namespace tavimo
