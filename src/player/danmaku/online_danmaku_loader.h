#pragma once

#include "player/danmaku/dandanplay_api_models.h"
#include "player/danmaku/dandanplay_search_candidate.h"
#include "player/danmaku/danmaku_source.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tavimo {

class DandanplayApiClient;

// The suggested text of the manual search's title field.
struct DandanplaySearchInputHint
{
    QString title;
};

// Settings of an automatic load. matchMode and chConvert take the stored ids of the danmaku
// settings ("auto", "fileNameOnly", "hashAndFileName"; "off", "toSimplified", "toTraditional").
struct OnlineDanmakuLoadRequest
{
    QStringList apiUrls;
    QString fileName;
    std::optional<QString> fileHash; // lower-case hex MD5 of the first 16 MiB
    qint64 fileSizeBytes = 0;
    qint64 videoDurationSeconds = 0;
    QString matchMode = QStringLiteral("auto");
    QString chConvert = QStringLiteral("off");
    bool mergeRelated = false;
    bool throwIfEmpty = false;
};

// Most error lines an automatic load keeps.
inline constexpr int maxOnlineDanmakuErrors = 5;
// Bytes of a file that its danmaku hash covers.
inline constexpr qint64 danmakuFileHashBytes = 16 * 1024 * 1024;

// One source per URL that delivered comments, in URL order. Unsigned requests, one client per
// URL, closed before the next.
QCoro::Task<QList<DanmakuSource>> loadOnlineDanmakuSources(OnlineDanmakuLoadRequest request);

// The comments of an episode chosen in the manual search; nullopt when there are none.
QCoro::Task<std::optional<DanmakuSource>> loadOnlineDanmakuByEpisodeId(QString baseUrl, qint64 episodeId,
                                                                       QString chConvert, bool mergeRelated,
                                                                       QString sourceLabel, QString title);

// Episodes matching a keyword on every URL; fails only when nothing was found and a URL failed.
QCoro::Task<QList<DandanplaySearchCandidate>> searchOnlineDanmakuCandidates(QStringList apiUrls, QString keyword,
                                                                           std::optional<qint64> episode);

DandanplaySearchInputHint suggestDandanplaySearchInput(const QString &name);
QString stripFileExtension(const QString &name);
// The relay for the public API when one is built in, else the normalised URL.
QString resolveEffectiveDanmakuApiBaseUrl(const QString &url);

// Lower-case hex MD5 of the file's first 16 MiB, read in pieces; nullopt when it cannot be read.
std::optional<QString> danmakuFileHash(const QString &path);

namespace danmaku_detail {

struct SearchHint
{
    QString title;
    std::optional<qint64> episode;
};

SearchHint buildSearchHint(const QString &name);
QCoro::Task<QList<DandanplaySearchEpisodeResult>> searchEpisodesSmart(DandanplayApiClient &client, QString title,
                                                                      std::optional<qint64> episode);
// Throws std::logic_error on an empty list.
DandanplaySearchEpisodeResult pickSearchCandidate(const QList<DandanplaySearchEpisodeResult> &results,
                                                  std::optional<qint64> episode);

} // namespace danmaku_detail

} // namespace tavimo
