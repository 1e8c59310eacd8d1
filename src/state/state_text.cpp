#include "state/state_text.h"

#include "core/trim_text.h"

namespace tavimo::state_text {

bool isBlank(const QString &text)
{
    return trimText(text).isEmpty();
}

std::optional<QString> trimmedOrNone(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const QString trimmed = trimText(*text);
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

} // namespace tavimo::state_text
