#pragma once

#include <QCoroTask>
#include <QStringList>

#include <functional>

namespace tavimo {

class AppState;

// What the icon picker and its manager are given to read and change the list of library
// addresses (the openers pass the application state's list and its three operations).
struct ServerIconLibraryOperations
{
    std::function<QStringList()> urls;
    // Answers whether the address was added.
    std::function<QCoro::Task<bool>(QString)> add;
    std::function<QCoro::Task<>(int)> removeAt;
    // The new index counts positions before the moved address is taken out.
    std::function<QCoro::Task<>(int, int)> reorder;

    // The application state's list and its operations; state must outlive the picker.
    static ServerIconLibraryOperations of(AppState &state);
};

} // namespace tavimo
