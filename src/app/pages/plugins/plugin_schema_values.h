#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QMarginsF>
#include <QString>

#include <optional>

namespace tavimo {

// How the schema renderer reads property values; every reader tolerates any JSON value.
namespace plugin_schema {

// A number, or a trimmed text that parses as one; anything else gives none.
std::optional<double> readNumber(const QJsonValue &value);
// A trimmed text, or empty for anything that is not text.
QString readText(const QJsonValue &value);
// The value of a present text property (trimmed) or the default when absent or not text.
QString readText(const QJsonObject &props, QStringView key, const QString &fallback);
bool readFlag(const QJsonObject &props, QStringView key, bool fallback);
// A number, [left, top, right, bottom] or {"left", ...}; none for anything else.
std::optional<QMarginsF> parsePadding(const QJsonValue &value);
// An object as given, a non-blank text as {"name": text}; none disables the control.
std::optional<QJsonObject> readEvent(const QJsonValue &value);
// "columns" rounded and clamped to 1..6 (1 when absent).
int gridColumns(const QJsonValue &value);
// The width of one grid cell in the available width.
double gridCellWidth(double available, int columns, double gap);
// Trimmed, lower case, only a-z and 0-9 kept.
QString normalizeIconName(const QString &name);
// The icon that a normalised name stands for ("extension" for names outside the table).
QString iconFor(const QString &normalizedName);
// The icon font's name of the glyph that draws the icon.
QString iconFontName(const QString &icon);

} // namespace plugin_schema

} // namespace tavimo
