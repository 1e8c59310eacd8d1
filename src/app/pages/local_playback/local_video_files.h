#pragma once

#include <QString>
#include <QStringList>

namespace tavimo {

// The local screen's file rules: which names are videos, how they sort, how a folder is listed.
class LocalVideoFiles
{
public:
    // Lower-case, without the dot, in the order the pickers offer them.
    static const QStringList &videoExtensions();
    // The name has an extension (text after the last ".", not empty) from the list.
    static bool isVideoFileName(QStringView name);
    // Digit runs compare as numbers (fewer leading zeros first on a tie), other runs as
    // lower-cased text; the text with fewer runs first when all compared runs are equal.
    static int compareNatural(QStringView a, QStringView b);
    // The part after the last "/" or "\".
    static QString basename(QStringView path);
    static bool samePath(QStringView a, QStringView b);
    // Video files directly in the folder (links are not followed and not listed), in natural
    // order of their lower-cased names; empty when the folder does not exist. Throws AppError when
    // the folder cannot be listed.
    static QStringList scanVideoFilesInFolder(const QString &folder);
};

} // namespace tavimo
