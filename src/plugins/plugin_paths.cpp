/*
 * Text checks for plugin ids, relative paths and directory names that keep them from leading
 * outside their directory, working on the string alone without touching the file system.
 */
#include "plugins/plugin_paths.h"

#include "plugins/plugin_install_exception.h"

#include <QStringList>

namespace tavimo {

bool validPluginId(QStringView text)
{
    // Surrounding blanks are ignored only for the test, so " abc " passes while the caller's text
    // keeps them.
    const QStringView id = text.trimmed();
    if (id.isEmpty() || id == u"." || id == u"..")
        return false;
    for (QChar c : id) {
        const char16_t u = c.unicode();
        const bool ok = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9')
            || u == u'.' || u == u'_' || u == u'-';
        if (!ok)
            return false;
    }
    return true;
}

void validateRelativePath(const QString &text)
{
    const QString path = text.trimmed();
    if (path.isEmpty())
        throw PluginInstallException(QStringLiteral("路径不能为空"));
    if (path.startsWith(u'/'))
        throw PluginInstallException(u"禁止绝对路径：" + path);
    if (path.contains(u'\\'))
        throw PluginInstallException(u"路径必须使用 / 分隔：" + path);
    if (path.contains(u':'))
        throw PluginInstallException(u"禁止盘符/协议前缀：" + path);
    if (path.contains(QChar(u'\0')))
        throw PluginInstallException(u"路径包含非法字符：" + path);
    // The split keeps empty parts, so "a//b" and "a/" are both refused.
    for (QStringView segment : QStringView(path).split(u'/')) {
        if (segment.isEmpty())
            throw PluginInstallException(u"路径包含空段：" + path);
        if (segment == u"." || segment == u"..")
            throw PluginInstallException(u"禁止路径穿越：" + path);
    }
}

// Looser than validPluginId, as other characters such as spaces may appear, but nothing is trimmed
// first.
bool isSafePluginDirName(QStringView text)
{
    if (text.isEmpty() || text == u"." || text == u"..")
        return false;
    for (QChar c : text) {
        if (c == u'/' || c == u'\\' || c == u':' || c == QChar(u'\0'))
            return false;
    }
    return true;
}

} // namespace tavimo
