#pragma once

#include "streams/strm/strm_target.h"

#include <QList>
#include <QString>

#include <optional>

namespace tavimo {

// The outcome of reading one STRM input. Successful exactly when it holds targets.
class StrmResolution
{
public:
    static StrmResolution success(const QList<StrmTarget> &targets);
    // A blank error becomes "STRM 解析失败".
    static StrmResolution failure(const QString &error, bool suggestDirectPlayFallback = false);

    const QList<StrmTarget> &targets() const { return m_targets; }
    const std::optional<QString> &error() const { return m_error; }
    // On failure: the caller may play the source itself as a media address.
    bool suggestDirectPlayFallback() const { return m_suggestDirectPlayFallback; }
    bool isSuccess() const { return !m_targets.isEmpty(); }

private:
    StrmResolution() = default;
    QList<StrmTarget> m_targets;
    std::optional<QString> m_error;
    bool m_suggestDirectPlayFallback = false;
};

} // namespace tavimo
