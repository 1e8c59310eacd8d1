#pragma once

#include <QString>

namespace tavimo {

// The reduced SemVer of plugins: three non-negative integers, pre-release and build suffixes
// ignored. An invalid value is 0.0.0 with isValid false.
struct SemVer
{
    qint64 major = 0;
    qint64 minor = 0;
    qint64 patch = 0;
    QString text; // as given, untrimmed
    bool isValid = false;

    static SemVer tryParse(const QString &text);
    int compareTo(const SemVer &other) const;
};

// 0 when both are invalid, -1 when only a is, 1 when only b is, else the numeric order.
int comparePluginSemVerV1(const QString &a, const QString &b);
bool isPluginSemVerV1(const QString &text);

} // namespace tavimo
