#pragma once

#include <QString>

#include <optional>

namespace tavimo {

class ServerApiBootstrap
{
public:
    // Sets the global HTTP configuration (6 s connect limit, certificate policy) and the
    // server client's identity; the user agent becomes product + "/" + version.
    static void configure(QStringView appVersion, QStringView clientName, QStringView userAgentProduct,
                          std::optional<bool> allowBadCertificates = std::nullopt);
};

} // namespace tavimo
