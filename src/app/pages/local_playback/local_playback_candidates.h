#pragma once

#include "app/pages/local_playback/local_playlist_entry.h"
#include "core/app_diagnostics_logger.h"
#include "streams/stream_resolver/playable_source.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace tavimo {

// What both local screens do around trying a file's candidates: the resolver's candidates with
// the loopback copies put first, the log of what was found, the message shown when there is
// nothing to try, and the one shown once every candidate failed. Every log line of an opening
// carries the file's name.
class LocalPlaybackCandidates
{
public:
    static constexpr QStringView unresolvedText = u"无法解析播放地址";
    static constexpr QStringView strmUnreadableText = u"STRM 解析失败";
    static constexpr QStringView pathUnreadableText = u"无法读取文件路径";
    static constexpr QStringView strmFailedPrefix = u"STRM 播放失败：";
    static constexpr QStringView strmFailedText = u"STRM 播放失败";
    static constexpr QStringView playbackFailedText = u"播放失败";

    // Resolves and wraps the entry's candidates; logs nothing, so an opening that was overtaken
    // meanwhile can leave without a trace.
    static QCoro::Task<LocalPlaybackCandidates> resolve(LocalPlaylistEntry entry);

    const QList<PlayableSource> &list() const { return m_candidates; }
    bool looksLikeStrm() const { return m_looksLikeStrm; }
    // The resolver's own error message; empty when it gave none.
    const QString &resolverMessage() const { return m_resolverMessage; }

    // Logs what was found under `category`; the message to show when no candidate can be tried
    // (none at all, or the first one empty), after logging why.
    std::optional<QString> check(QStringView category) const;
    // The message shown once every candidate failed, `lastFailure` being the last one's error.
    QString allFailedMessage(const std::optional<QString> &lastFailure) const;
    // `data` with the file's name in front.
    LogData withName(LogData data) const;

private:
    QString m_fileName;
    QList<PlayableSource> m_candidates;
    bool m_looksLikeStrm = false;
    QString m_resolverMessage;
};

} // namespace tavimo
