/*
 * Decides which file names are videos, orders names naturally and lists a folder's videos. Natural
 * order works by cutting a text into runs of digits and non-digits and comparing the runs
 * pairwise; compareNatural() and the folder scan share that code. The scan filters by name first
 * and sorts what is left. The extension list and the pattern are built on first use and kept.
 */
#include "app/pages/local_playback/local_video_files.h"

#include "core/errors.h"
#include "core/sort_by_key.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace tavimo {

namespace {

QStringList tokens(QStringView text)
{
    // Digits and non-digits alternate, so "ep10b" becomes "ep", "10", "b" and no character is
    // lost.
    static const QRegularExpression pattern(QStringLiteral("(\\d+)|(\\D+)"));
    QStringList out;
    auto it = pattern.globalMatch(text);
    while (it.hasNext())
        out.append(it.next().captured(0));
    return out;
}

template<typename T>
int sign(T a, T b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

int compareTokens(const QStringList &left, const QStringList &right)
{
    const qsizetype count = std::min(left.size(), right.size());
    for (qsizetype i = 0; i < count; ++i) {
        bool leftIsNumber = false;
        bool rightIsNumber = false;
        const qlonglong l = left[i].toLongLong(&leftIsNumber);
        const qlonglong r = right[i].toLongLong(&rightIsNumber);
        int c = 0;
        // Both runs are numbers, so 9 sorts before 10. Equal values fall back to length, which
        // puts "7" before "007". A digit run too long for 64 bits fails to convert and is compared
        // as text below.
        if (leftIsNumber && rightIsNumber) {
            c = sign(l, r);
            if (c == 0)
                c = sign(left[i].size(), right[i].size());
        } else {
            c = left[i].toLower().compare(right[i].toLower(), Qt::CaseSensitive);
            c = c < 0 ? -1 : (c > 0 ? 1 : 0);
        }
        if (c != 0)
            return c;
    }
    // All shared runs were equal, so the shorter list goes first: "ep" before "ep1".
    return sign(left.size(), right.size());
}

} // namespace

const QStringList &LocalVideoFiles::videoExtensions()
{
    static const QStringList extensions{u"3gp"_qs, u"avi"_qs, u"flv"_qs,  u"m2ts"_qs, u"m4v"_qs,
                                        u"mkv"_qs, u"mov"_qs, u"mp4"_qs,  u"mpeg"_qs, u"mpg"_qs,
                                        u"mts"_qs, u"strm"_qs, u"ts"_qs,  u"webm"_qs, u"wmv"_qs};
    return extensions;
}

bool LocalVideoFiles::isVideoFileName(QStringView name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    // "movie" and "movie." are both refused, while ".mkv" passes because text follows its dot.
    if (dot < 0 || dot == name.size() - 1)
        return false;
    return videoExtensions().contains(name.mid(dot + 1).toString().toLower());
}

int LocalVideoFiles::compareNatural(QStringView a, QStringView b)
{
    return compareTokens(tokens(a), tokens(b));
}

QString LocalVideoFiles::basename(QStringView path)
{
    QString normalized = path.toString();
    // One separator form lets a single search handle both kinds of path. A path ending in a
    // separator gives an empty name.
    normalized.replace(u'/', u'\\');
    const qsizetype slash = normalized.lastIndexOf(u'\\');
    return slash < 0 ? normalized : normalized.mid(slash + 1);
}

bool LocalVideoFiles::samePath(QStringView a, QStringView b)
{
    // A comparison of text alone: case and outer spaces are ignored, but "/" and "\" still differ
    // and no link is resolved.
    return a.trimmed().toString().toLower() == b.trimmed().toString().toLower();
}

QStringList LocalVideoFiles::scanVideoFilesInFolder(const QString &folder)
{
    const QFileInfo info(folder);
    // A missing path or one that is not a folder is an empty result, whereas an existing folder
    // without read access is an error.
    if (!info.exists() || !info.isDir())
        return {};
    QDir dir(folder);
    if (!dir.isReadable())
        throw AppError(u"无法读取文件夹："_qs + folder);
    QStringList found;
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (entry.isSymLink() || !entry.isFile())
            continue;
        if (isVideoFileName(entry.fileName()))
            found.append(entry.absoluteFilePath());
    }
    // Each name is cut into its runs once, not at every comparison.
    sortByKey(found, [](const QString &path) { return tokens(basename(path).toLower()); },
              [](const QStringList &a, const QStringList &b) { return compareTokens(a, b) < 0; });
    return found;
}

} // namespace tavimo
