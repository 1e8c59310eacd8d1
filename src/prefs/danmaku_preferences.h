#pragma once

#include <QString>
#include <QStringView>

namespace tavimo {

// Where danmaku come from.
enum class DanmakuLoadMode { Local, Online };
QString toId(DanmakuLoadMode mode);
QString label(DanmakuLoadMode mode);
QString textForm(DanmakuLoadMode mode);
// Exactly "online" gives Online; anything else, a null view included, Local.
DanmakuLoadMode danmakuLoadModeFromId(QStringView id);

// How a played file is matched against the danmaku API.
enum class DanmakuMatchMode { Auto, FileNameOnly, HashAndFileName };
QString toId(DanmakuMatchMode mode);
QString label(DanmakuMatchMode mode);
QString textForm(DanmakuMatchMode mode);
// Exact (not trimmed); anything else Auto.
DanmakuMatchMode danmakuMatchModeFromId(QStringView id);

// Chinese script conversion of comment texts.
enum class DanmakuChConvert { Off, ToSimplified, ToTraditional };
QString toId(DanmakuChConvert convert);
QString label(DanmakuChConvert convert);
QString textForm(DanmakuChConvert convert);
// Exact; anything else Off.
DanmakuChConvert danmakuChConvertFromId(QStringView id);

} // namespace tavimo
