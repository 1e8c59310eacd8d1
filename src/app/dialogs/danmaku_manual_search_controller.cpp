/*
 * Runs danmaku searches for the dialog and derives the texts it displays from one set of state.
 * search() reads name, episode and source scope, awaits the search function, then stores results
 * or an error and emits changed, or emits picked for a single hit. The selected source is -1 for
 * all URLs and otherwise an index into the URL list, while chooser entries are shifted by one to
 * make room for the "all" entry.
 */
#include "app/dialogs/danmaku_manual_search_controller.h"

#include "core/guarded_task.h"
#include "core/user_failure_text.h"
#include "player/danmaku/online_danmaku_loader.h"

#include <QPointer>
#include <QUrl>

#include <exception>

namespace tavimo {

DanmakuManualSearchController::DanmakuManualSearchController(QStringList apiUrls, QString initialKeyword,
                                                             QObject *parent)
    : QObject(parent), m_apiUrls(std::move(apiUrls)), m_name(initialKeyword.trimmed()),
      m_search(&searchOnlineDanmakuCandidates)
{
}

QString DanmakuManualSearchController::sourceLabel() const
{
    if (m_selectedSource < 0 || m_selectedSource >= m_apiUrls.size())
        return u"全部"_qs;
    return formatDanmakuApiUrl(m_apiUrls[m_selectedSource]);
}

QString DanmakuManualSearchController::statusText() const
{
    if (m_searching)
        return u"搜索中..."_qs;
    if (m_searched)
        return u"结果：%1 项"_qs.arg(m_results.size());
    return u"请输入名称后搜索"_qs;
}

QStringList DanmakuManualSearchController::sourceEntries() const
{
    QStringList entries{u"全部在线源"_qs};
    for (const QString &url : m_apiUrls)
        entries.append(formatDanmakuApiUrl(url));
    return entries;
}

// Source -1 maps to entry 0 and URL 0 to entry 1; chooseSourceEntry() undoes the shift.
int DanmakuManualSearchController::currentSourceEntry() const
{
    return m_selectedSource < 0 ? 0 : m_selectedSource + 1;
}

QString DanmakuManualSearchController::resultTitle(const DandanplaySearchCandidate &c)
{
    const QString anime = c.animeTitle.isEmpty() ? u"Unknown"_qs : c.animeTitle;
    // An empty episode title would leave a trailing space, which trimmed() removes.
    return QString(anime + u' ' + c.episodeTitle).trimmed();
}

QString DanmakuManualSearchController::resultDetail(const DandanplaySearchCandidate &c)
{
    if (c.episodeNumber)
        return u"%1 · 第%2集 · episodeId=%3"_qs.arg(c.sourceLabel).arg(*c.episodeNumber).arg(c.episodeId);
    return u"%1 · episodeId=%2"_qs.arg(c.sourceLabel).arg(c.episodeId);
}

// " 12 " gives 12, while "0" and "1a" give none; a number too large for qint64 also clears ok.
std::optional<qint64> DanmakuManualSearchController::parseEpisode(const QString &text)
{
    bool ok = false;
    const qint64 n = text.trimmed().toLongLong(&ok);
    if (!ok || n < 1)
        return std::nullopt;
    return n;
}

// A blank name returns before the flag is set, so a later call can still schedule the search.
bool DanmakuManualSearchController::scheduleAutoSearch()
{
    if (m_autoSearchScheduled || m_name.trimmed().isEmpty())
        return false;
    m_autoSearchScheduled = true;
    return true;
}

QStringList DanmakuManualSearchController::searchUrls() const
{
    if (m_selectedSource < 0 || m_selectedSource >= m_apiUrls.size())
        return m_apiUrls;
    return {m_apiUrls[m_selectedSource]};
}

QCoro::Task<> DanmakuManualSearchController::search()
{
    const QString name = m_name.trimmed();
    if (name.isEmpty()) {
        m_searched = true;
        m_results.clear();
        m_error = u"请输入番剧名称"_qs;
        emit changed();
        co_return;
    }
    const std::optional<qint64> episode = parseEpisode(m_episode);
    // If search 1 is still waiting when search 2 starts, m_searchSeq is 2 and search 1 drops its
    // outcome at the check below.
    const quint64 seq = ++m_searchSeq;
    m_searching = true;
    m_searched = true;
    m_error.reset();
    emit changed();

    QPointer<DanmakuManualSearchController> self(this);
    QList<DandanplaySearchCandidate> found;
    QString failure;
    bool failed = false;
    try {
        found = co_await m_search(searchUrls(), name, episode);
    } catch (const std::exception &e) {
        // Only locals are written here, since the controller may have been destroyed during the
        // wait; the check after the try decides whether the failure is applied.
        failed = true;
        failure = shownFailureText(e, FailureLanguage::zh, u"danmaku");
    }
    if (!self || !m_open || seq != m_searchSeq)
        co_return;
    if (failed) {
        m_searching = false;
        m_results.clear();
        m_error = u"搜索失败："_qs + failure;
        emit changed();
        co_return;
    }
    // The searching flag and the old results stay as they are, since the dialog answers picked by
    // accepting.
    if (found.size() == 1) {
        emit picked(found.first());
        co_return;
    }
    m_searching = false;
    m_results = found;
    if (found.isEmpty())
        m_error = u"未找到结果，可修改名称后重试"_qs;
    else
        m_error.reset();
    emit changed();
}

void DanmakuManualSearchController::chooseSourceEntry(int entry)
{
    const int selected = entry <= 0 ? -1 : entry - 1;
    if (selected == m_selectedSource)
        return;
    m_selectedSource = selected;
    emit changed();
    if (!m_searching && m_searched && !m_name.trimmed().isEmpty())
        startGuarded(search());
}

// Falls back to the trimmed text when strict parsing fails or finds no host, as for a name typed
// without a scheme. Host "h" with port 8080 and path "/api" gives "h/api"; a bare "/" is dropped.
QString formatDanmakuApiUrl(const QString &url)
{
    const QString trimmed = url.trimmed();
    const QUrl parsed(trimmed, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty())
        return trimmed;
    const QString path = parsed.path();
    if (path.isEmpty() || path == u"/")
        return parsed.host();
    return parsed.host() + path;
}

} // namespace tavimo
