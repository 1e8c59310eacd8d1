/*
 * Parses version text into numbers and orders two versions by them, so 1.10.0 ranks above 1.9.0,
 * which comparing the text would reverse. Text that does not fit the pattern as a whole gives no
 * version.
 */
#include "app/services/update/app_version_full.h"

#include "core/trim_text.h"

#include <QRegularExpression>

namespace tavimo {

namespace {

// Numbers too large for 64 bits count as 0.
qint64 number(QStringView digits)
{
    bool ok = false;
    const qint64 n = digits.toLongLong(&ok);
    return ok ? n : 0;
}

} // namespace

std::optional<AppVersionFull> AppVersionFull::tryParse(QStringView text)
{
    // v1.2+7 gives the parts 1 and 2 and build 7; 1.2.0-beta does not match. Without "+" the build
    // stays 0.
    static const QRegularExpression pattern(QStringLiteral("^v?([0-9]+(?:\\.[0-9]+)*)(?:\\+([0-9]+))?$"));
    const QRegularExpressionMatch match = pattern.match(trimText(text));
    if (!match.hasMatch())
        return std::nullopt;
    AppVersionFull version;
    for (QStringView part : match.capturedView(1).split(u'.'))
        version.parts.append(number(part));
    if (match.hasCaptured(2))
        version.build = number(match.capturedView(2));
    return version;
}

int AppVersionFull::compareTo(const AppVersionFull &other) const
{
    const qsizetype length = std::max(parts.size(), other.parts.size());
    for (qsizetype i = 0; i < length; ++i) {
        // For 1.2 against 1.2.1 the third position reads 0 and 1, giving -1.
        const qint64 a = parts.value(i, 0);
        const qint64 b = other.parts.value(i, 0);
        if (a != b)
            return a < b ? -1 : 1;
    }
    if (build != other.build)
        return build < other.build ? -1 : 1;
    return 0;
}

} // namespace tavimo
