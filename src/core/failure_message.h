#pragma once

#include <QString>

#include <exception>

namespace tavimo {

// A failure as the user reads it: its own message, what() as it reads (the designed text);
// "Unknown error" for anything thrown that is no exception, and empty when nothing failed.
// Called without an argument inside a catch block, it words the failure being handled.
QString failureText(std::exception_ptr error = std::current_exception());
QString failureText(const std::exception &error);
// The text form where a page shows a failure raised with a plain message: "Exception: " and the
// message; a transport failure (NetworkError) keeps its own words.
QString failureMessage(std::exception_ptr error);

} // namespace tavimo
