#pragma once

#include "player/danmaku/danmaku_item.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <chrono>

namespace tavimo {

// Turns the two danmaku formats the player reads into time-sorted item lists. Pure and synchronous.
class DanmakuParser
{
public:
    DanmakuParser() = delete;

    // XML danmaku document (d elements with a p attribute). Never fails: what does not match the
    // element pattern is ignored.
    static QList<DanmakuItem> parseBilibiliXml(const QString &document);

    // Comment objects of an API answer; shiftSeconds is added to every time. Throws FormatError
    // when "p" or "m" is present with a type other than string.
    static QList<DanmakuItem> parseDandanplayComments(const QList<QJsonObject> &comments, double shiftSeconds);

    // UTF-8 with malformed sequences replaced by U+FFFD.
    static QString decodeBytes(const QByteArray &bytes);

    // Index of the first item at or after position; the list's length when none.
    static qsizetype lowerBoundByTime(const QList<DanmakuItem> &items, std::chrono::microseconds position);

    // Entity decoding shared by both formats.
    static QString unescapeXmlText(const QString &text);
};

} // namespace tavimo
