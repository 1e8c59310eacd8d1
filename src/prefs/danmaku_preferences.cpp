/*
 * Converts the three danmaku settings to ids, labels and text forms, and reads the ids back. Each
 * setting has one table that toId, label and textForm look up by enum value. Two of the readers
 * search the same table by id, while the load mode reader compares with a literal. Each reader
 * falls back to a fixed value instead of reporting an unknown id.
 */
#include "prefs/danmaku_preferences.h"

#include "prefs/enum_table.h"

namespace tavimo {

using detail::EnumRow;

namespace {

constexpr EnumRow<DanmakuLoadMode> loadModes[] = {
    {DanmakuLoadMode::Local, u"local", u"local", u"本地"},
    {DanmakuLoadMode::Online, u"online", u"online", u"在线"},
};

constexpr EnumRow<DanmakuMatchMode> matchModes[] = {
    {DanmakuMatchMode::Auto, u"auto", u"auto", u"自动"},
    {DanmakuMatchMode::FileNameOnly, u"fileNameOnly", u"fileNameOnly", u"仅文件名"},
    {DanmakuMatchMode::HashAndFileName, u"hashAndFileName", u"hashAndFileName", u"哈希值 + 文件名"},
};

constexpr EnumRow<DanmakuChConvert> chConverts[] = {
    {DanmakuChConvert::Off, u"off", u"off", u"关闭"},
    {DanmakuChConvert::ToSimplified, u"toSimplified", u"toSimplified", u"简体"},
    {DanmakuChConvert::ToTraditional, u"toTraditional", u"toTraditional", u"繁体"},
};

} // namespace

QString toId(DanmakuLoadMode mode) { return detail::rowOf(loadModes, mode).id.toString(); }
QString label(DanmakuLoadMode mode) { return detail::rowOf(loadModes, mode).label.toString(); }
QString textForm(DanmakuLoadMode mode) { return detail::textFormOf(u"DanmakuLoadMode", loadModes, mode); }
DanmakuLoadMode danmakuLoadModeFromId(QStringView id)
{
    // The id is compared with a literal, not looked up in loadModes: if the Online id changes in
    // the table alone, what toId writes would read back as Local.
    return id == u"online" ? DanmakuLoadMode::Online : DanmakuLoadMode::Local;
}

QString toId(DanmakuMatchMode mode) { return detail::rowOf(matchModes, mode).id.toString(); }
QString label(DanmakuMatchMode mode) { return detail::rowOf(matchModes, mode).label.toString(); }
QString textForm(DanmakuMatchMode mode) { return detail::textFormOf(u"DanmakuMatchMode", matchModes, mode); }
DanmakuMatchMode danmakuMatchModeFromId(QStringView id)
{
    return detail::findById(matchModes, id).value_or(DanmakuMatchMode::Auto);
}

QString toId(DanmakuChConvert convert) { return detail::rowOf(chConverts, convert).id.toString(); }
QString label(DanmakuChConvert convert) { return detail::rowOf(chConverts, convert).label.toString(); }
QString textForm(DanmakuChConvert convert)
{
    return detail::textFormOf(u"DanmakuChConvert", chConverts, convert);
}
DanmakuChConvert danmakuChConvertFromId(QStringView id)
{
    // The id is not trimmed, so " toSimplified" with its leading space ends up as Off.
    return detail::findById(chConverts, id).value_or(DanmakuChConvert::Off);
}

} // namespace tavimo
