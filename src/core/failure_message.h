#pragma once

#include <QString>

#include <exception>

namespace tavimo {

// A failure as the app shows it to the user: a transport failure (NetworkError) in its own words,
// any other "Exception: " and its message.
QString failureMessage(std::exception_ptr error);
// The failure's own text, what() as it reads; "Unknown error" for anything thrown that is no
// exception.
QString failureWhat(std::exception_ptr error);

} // namespace tavimo
