#pragma once

#include "prefs/preferences.h"

#include <QJsonValue>
#include <QStringList>
#include <QStringView>

namespace tavimo::settings_edits {

// A list of texts from a stored or imported value: a single text, or an array whose blanks and
// nulls are dropped (objects and arrays in it kept as compact JSON).
QStringList readStringList(const QJsonValue &value);
ThemeMode decodeThemeMode(QStringView text);
QString normalizePlaybackProxyUrl(QStringView text);
QString normalizeDanmakuApiUrl(QStringView text);
QString normalizeDesktopUiLanguage(QStringView text);
QString normalizeServerIconLibraryUrl(QStringView text);

// Change thresholds of the double settings.
constexpr double coarseThreshold = 0.001;
constexpr double fineThreshold = 0.0001;
constexpr double finestThreshold = 0.00001;

// Whether a double setting moved by at least the threshold (NaN always counts as a change).
bool differs(double current, double next, double threshold);

bool containsIgnoringCase(const QStringList &list, const QString &text);
QStringList withoutIndex(QStringList list, int index);
// A drag-to-reorder target index counts the dragged entry itself.
QStringList reordered(QStringList list, int from, int to);
// Normalized, blanks dropped.
QStringList normalizedDanmakuApiUrls(const QStringList &urls);
// Normalized, blanks and case-insensitive repeats dropped.
QStringList normalizedServerIconLibraryUrls(const QStringList &urls);

} // namespace tavimo::settings_edits
