#pragma once

#include <QString>

namespace tavimo {

// A trimmed, non-empty run of ASCII letters, digits, ".", "_" and "-", and neither "." nor ".."
// (ids name directories under the plugin root).
bool validPluginId(QStringView text);

// Throws PluginInstallException when the text is not an acceptable relative path inside a plugin.
void validateRelativePath(const QString &text);

// Whether the text can be one directory name under the plugin root: not empty, not "." or "..",
// and free of "/", "\", ":" and NUL.
bool isSafePluginDirName(QStringView text);

} // namespace tavimo
