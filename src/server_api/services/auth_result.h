#pragma once

#include <QString>

namespace tavimo {

// A successful login: the token, the candidate address that answered, the user and the prefix.
struct AuthResult
{
    QString token;
    QString baseUrl;
    QString userId;
    QString apiPrefix;
};

} // namespace tavimo
