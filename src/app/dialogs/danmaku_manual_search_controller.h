#pragma once

#include "player/danmaku/dandanplay_search_candidate.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tavimo {

// State and rules of the manual danmaku search dialog, apart from its widgets so that both
// playback screens share one tested behaviour. Overlapping searches are numbered: only the newest
// one applies its outcome, so a slow older search can neither overwrite newer results nor close
// the dialog with a stale candidate.
class DanmakuManualSearchController : public QObject
{
    Q_OBJECT
public:
    using SearchFunction = std::function<QCoro::Task<QList<DandanplaySearchCandidate>>(
        QStringList apiUrls, QString keyword, std::optional<qint64> episode)>;

    DanmakuManualSearchController(QStringList apiUrls, QString initialKeyword, QObject *parent = nullptr);

    // Replaces the online search (tests hand in a recording one).
    void setSearchFunction(SearchFunction search) { m_search = std::move(search); }

    const QStringList &apiUrls() const { return m_apiUrls; }
    QString name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }
    QString episode() const { return m_episode; }
    void setEpisode(const QString &episode) { m_episode = episode; }

    bool searching() const { return m_searching; }
    bool searched() const { return m_searched; }
    bool autoSearchScheduled() const { return m_autoSearchScheduled; }
    int selectedSource() const { return m_selectedSource; }
    std::optional<QString> errorText() const { return m_error; }
    const QList<DandanplaySearchCandidate> &results() const { return m_results; }

    bool showsSourceRow() const { return m_apiUrls.size() >= 2; }
    // "全部" or the short label of the chosen URL.
    QString sourceLabel() const;
    QString statusText() const;
    // Entries of the source chooser and the current one among them.
    QStringList sourceEntries() const;
    int currentSourceEntry() const;

    static QString resultTitle(const DandanplaySearchCandidate &candidate);
    static QString resultDetail(const DandanplaySearchCandidate &candidate);
    // The episode field as a number; none when blank, not a number or below 1.
    static std::optional<qint64> parseEpisode(const QString &text);

    // Marks the first automatic search as due; false when the keyword is blank or it already was.
    bool scheduleAutoSearch();
    // One search over the URLs in scope; its outcome applies only while it is the newest.
    QCoro::Task<> search();
    // Applies a chooser entry (0 = all sources); searches again when that changes the scope
    // after an earlier search.
    void chooseSourceEntry(int entry);
    // The dialog closed: nothing that finishes later applies.
    void close() { m_open = false; }
    bool isOpen() const { return m_open; }

signals:
    void changed();
    // A single-result search picks its candidate at once.
    void picked(const tavimo::DandanplaySearchCandidate &candidate);

private:
    QStringList searchUrls() const;

    QStringList m_apiUrls;
    QString m_name;
    QString m_episode;
    bool m_searching = false;
    bool m_searched = false;
    bool m_autoSearchScheduled = false;
    int m_selectedSource = -1;
    std::optional<QString> m_error;
    QList<DandanplaySearchCandidate> m_results;
    bool m_open = true;
    quint64 m_searchSeq = 0;
    SearchFunction m_search;
};

// A short label of a danmaku API base URL: host and path, without scheme, port or query.
QString formatDanmakuApiUrl(const QString &url);

} // namespace tavimo
