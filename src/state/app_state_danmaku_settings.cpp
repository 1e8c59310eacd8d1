// Settings setters: danmaku.
#include "state/app_state.h"

#include "core/trim_text.h"
#include "state/app_settings_keys.h"
#include "state/app_state_setting_update.h"
#include "state/settings_edits.h"

#include <algorithm>
#include <cmath>

namespace tavimo {

namespace keys = settings_keys;
using namespace settings_edits;

namespace {

// The byte order mark U+FEFF is tested on its own because QChar::isSpace does not count it as
// space.
bool isTrimmable(QChar c) { return c.isSpace() || c == QChar(0xFEFF); }

// Walks back from the end over trimmable characters and copies what is left, so leading blanks
// survive. "ab \n" has four characters, end stops at 2 and the result is "ab". Text made only of
// blanks takes end to 0 and gives an empty string.
QString trimEnd(QStringView text)
{
    qsizetype end = text.size();
    while (end > 0 && isTrimmable(text[end - 1]))
        --end;
    return text.left(end).toString();
}

} // namespace

// The guard skips update when the value is the one already held. update takes the field and its
// new value first, then the key and the value to store under it.
QCoro::Task<> AppState::setDanmakuEnabled(bool enabled)
{
    if (enabled != m_settings.danmakuEnabled)
        update(&AppSettings::danmakuEnabled, enabled, keys::danmakuEnabled, enabled);
    co_return;
}

// The field takes the enum itself, while the key gets the form made by toId.
QCoro::Task<> AppState::setDanmakuLoadMode(DanmakuLoadMode mode)
{
    if (mode != m_settings.danmakuLoadMode)
        update(&AppSettings::danmakuLoadMode, mode, keys::danmakuLoadMode, toId(mode));
    co_return;
}

// Adding, removing and reordering end here too, so the list is normalized in one place. Unlike the
// setters with a guard, this one calls update without comparing with the held list.
QCoro::Task<> AppState::setDanmakuApiUrls(QStringList urls)
{
    const QStringList next = normalizedDanmakuApiUrls(urls);
    update(&AppSettings::danmakuApiUrls, next, keys::danmakuApiUrls, next);
    co_return;
}

// An address that normalizes to nothing, or that the list already holds in other letter case, is
// dropped without a write.
QCoro::Task<> AppState::addDanmakuApiUrl(QString url)
{
    const QString normalized = normalizeDanmakuApiUrl(url);
    if (normalized.isEmpty() || containsIgnoringCase(m_settings.danmakuApiUrls, normalized))
        co_return;
    // The new entry goes into a copy, so m_settings still holds the old list when
    // setDanmakuApiUrls takes over.
    QStringList next = m_settings.danmakuApiUrls;
    next.append(normalized);
    co_await setDanmakuApiUrls(next);
}

// An index outside the list is ignored: with two addresses, 0 and 1 remove one and 2 does nothing.
QCoro::Task<> AppState::removeDanmakuApiUrlAt(int index)
{
    if (index < 0 || index >= m_settings.danmakuApiUrls.size())
        co_return;
    const QStringList next = withoutIndex(m_settings.danmakuApiUrls, index);
    co_await setDanmakuApiUrls(next);
}

// The source index is checked here, while the target goes to reordered as given.
QCoro::Task<> AppState::reorderDanmakuApiUrls(int from, int to)
{
    if (from < 0 || from >= m_settings.danmakuApiUrls.size())
        co_return;
    const QStringList next = reordered(m_settings.danmakuApiUrls, from, to);
    co_await setDanmakuApiUrls(next);
}

QCoro::Task<> AppState::setDanmakuOpacity(double opacity)
{
    // This has to come before the clamp: comparisons with NaN are false, so std::clamp would hand
    // NaN back. Infinity needs no check, as it clamps to a bound.
    if (std::isnan(opacity))
        co_return; // no number: the setting stays as it is
    const double next = std::clamp(opacity, 0.0, 1.0);
    // The clamped value is the one compared, so a request for 1.4 counts as 1.0. differs works
    // with a threshold instead of exact equality.
    if (differs(m_settings.danmakuOpacity, next, coarseThreshold))
        update(&AppSettings::danmakuOpacity, next, keys::danmakuOpacity, next);
    co_return;
}

QCoro::Task<> AppState::setDanmakuScale(double scale)
{
    if (std::isnan(scale))
        co_return; // no number: the setting stays as it is
    // The lower bound keeps the scale above zero: 0 becomes 0.1 and 5 becomes 3.0.
    const double next = std::clamp(scale, 0.1, 3.0);
    if (differs(m_settings.danmakuScale, next, coarseThreshold))
        update(&AppSettings::danmakuScale, next, keys::danmakuScale, next);
    co_return;
}

QCoro::Task<> AppState::setDanmakuSpeed(double speed)
{
    if (std::isnan(speed))
        co_return; // no number: the setting stays as it is
    // A speed of 0 becomes 0.1, so this setter cannot bring the speed to a standstill.
    const double next = std::clamp(speed, 0.1, 3.0);
    if (differs(m_settings.danmakuSpeed, next, coarseThreshold))
        update(&AppSettings::danmakuSpeed, next, keys::danmakuSpeed, next);
    co_return;
}

QCoro::Task<> AppState::setDanmakuBold(bool bold)
{
    if (bold != m_settings.danmakuBold)
        update(&AppSettings::danmakuBold, bold, keys::danmakuBold, bold);
    co_return;
}

QCoro::Task<> AppState::setDanmakuMaxLines(int lines)
{
    // A value out of range moves to the nearer bound: 0 gives 10 and 500 gives 200. Zero therefore
    // does not mean "no lines" or "no limit".
    const int next = std::clamp(lines, 10, 200);
    if (next != m_settings.danmakuMaxLines)
        update(&AppSettings::danmakuMaxLines, next, keys::danmakuMaxLines, qint64(next));
    co_return;
}

QCoro::Task<> AppState::setDanmakuTopMaxLines(int lines)
{
    const int next = std::clamp(lines, 10, 200);
    // The comparison comes after the clamp, so asking for 5 while 10 is held writes nothing.
    if (next != m_settings.danmakuTopMaxLines)
        update(&AppSettings::danmakuTopMaxLines, next, keys::danmakuTopMaxLines, qint64(next));
    co_return;
}

QCoro::Task<> AppState::setDanmakuBottomMaxLines(int lines)
{
    const int next = std::clamp(lines, 10, 200);
    // The field is an int, but the stored value is made from a qint64, hence the cast.
    if (next != m_settings.danmakuBottomMaxLines)
        update(&AppSettings::danmakuBottomMaxLines, next, keys::danmakuBottomMaxLines, qint64(next));
    co_return;
}

QCoro::Task<> AppState::setDanmakuRememberSelectedSource(bool remember)
{
    if (remember != m_settings.danmakuRememberSelectedSource)
        update(&AppSettings::danmakuRememberSelectedSource, remember, keys::danmakuRememberSelectedSource, remember);
    co_return;
}

QCoro::Task<> AppState::setDanmakuLastSelectedSourceName(QString name)
{
    const QString next = trimText(name);
    // An empty name stays an empty string in the field, while the key gets an empty StoredValue
    // instead of an empty text.
    if (next != m_settings.danmakuLastSelectedSourceName)
        update(&AppSettings::danmakuLastSelectedSourceName, next, keys::danmakuLastSelectedSourceName,
               next.isEmpty() ? StoredValue{} : StoredValue{next});
    co_return;
}

QCoro::Task<> AppState::setDanmakuMergeDuplicates(bool merge)
{
    if (merge != m_settings.danmakuMergeDuplicates)
        update(&AppSettings::danmakuMergeDuplicates, merge, keys::danmakuMergeDuplicates, merge);
    co_return;
}

QCoro::Task<> AppState::setDanmakuMergeRelated(bool merge)
{
    if (merge != m_settings.danmakuMergeRelated)
        update(&AppSettings::danmakuMergeRelated, merge, keys::danmakuMergeRelated, merge);
    co_return;
}

QCoro::Task<> AppState::setDanmakuShowHeatmap(bool show)
{
    if (show != m_settings.danmakuShowHeatmap)
        update(&AppSettings::danmakuShowHeatmap, show, keys::danmakuShowHeatmap, show);
    co_return;
}

QCoro::Task<> AppState::setDanmakuPreventOverlap(bool prevent)
{
    if (prevent != m_settings.danmakuPreventOverlap)
        update(&AppSettings::danmakuPreventOverlap, prevent, keys::danmakuPreventOverlap, prevent);
    co_return;
}

QCoro::Task<> AppState::setDanmakuBlockWords(QString words)
{
    // One rule per line: unify line ends, keep leading blanks (they can be part of a rule).
    const QString next = trimEnd(QString(words).replace(u"\r\n"_qs, u"\n"_qs));
    // The cleaned text is compared, so input that differs only in CRLF line ends or trailing
    // blanks causes no write. "  a\r\nb\r\n" becomes "  a\nb": the two leading blanks stay and the
    // last line end goes.
    if (next != m_settings.danmakuBlockWords)
        update(&AppSettings::danmakuBlockWords, next, keys::danmakuBlockWords,
               next.isEmpty() ? StoredValue{} : StoredValue{next});
    co_return;
}

QCoro::Task<> AppState::setDanmakuMatchMode(DanmakuMatchMode mode)
{
    if (mode != m_settings.danmakuMatchMode)
        update(&AppSettings::danmakuMatchMode, mode, keys::danmakuMatchMode, toId(mode));
    co_return;
}

QCoro::Task<> AppState::setDanmakuChConvert(DanmakuChConvert convert)
{
    if (convert != m_settings.danmakuChConvert)
        update(&AppSettings::danmakuChConvert, convert, keys::danmakuChConvert, toId(convert));
    co_return;
}

} // namespace tavimo
