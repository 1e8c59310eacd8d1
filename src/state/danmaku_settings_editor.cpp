// Settings setters: danmaku.
#include "state/danmaku_settings_editor.h"

#include "core/trim_text.h"
#include "state/app_settings_keys.h"
#include "state/app_state.h"
#include "state/settings_edits.h"
#include "state/stored_settings.h"

#include <algorithm>
#include <cmath>

namespace tavimo {

namespace keys = settings_keys;
using StoredValue = StoredSettings::StoredValue;
using namespace settings_edits;

// Both members come from the same store: the setters compare with m_settings and write through
// m_stored. The comparisons rely on m_settings showing the current values; a stale copy would make
// them skip real changes.
DanmakuSettingsEditor::DanmakuSettingsEditor(StoredSettings &stored)
    : m_stored(stored), m_settings(stored.values())
{
}

namespace {

// Qt's isSpace doesn't count U+FEFF, the byte order mark, so it is named separately.
bool isTrimmable(QChar c) { return c.isSpace() || c == QChar(0xFEFF); }

// Walks back from the end and leaves the start alone; text made up of blanks gives an empty
// string.
QString trimEnd(QStringView text)
{
    qsizetype end = text.size();
    while (end > 0 && isTrimmable(text[end - 1]))
        --end;
    return text.left(end).toString();
}

} // namespace

// The pattern of the plain setters: an unchanged value causes no update, and a changed one goes to
// the settings field and its key in a single call. With no co_await inside, the body runs through
// without suspending.
QCoro::Task<> DanmakuSettingsEditor::setDanmakuEnabled(bool enabled)
{
    if (enabled != m_settings.danmakuEnabled)
        m_stored.update(&AppSettings::danmakuEnabled, enabled, keys::danmakuEnabled, enabled);
    co_return;
}

QCoro::Task<> DanmakuSettingsEditor::setDanmakuLoadMode(DanmakuLoadMode mode)
{
    // The field takes the enum itself, while the key gets its id from toId.
    if (mode != m_settings.danmakuLoadMode)
        m_stored.update(&AppSettings::danmakuLoadMode, mode, keys::danmakuLoadMode, toId(mode));
    co_return;
}

// Adding, removing and reordering end here too, so each of these changes passes through the same
// normalization. There is no comparison with the current list: update is called even when nothing
// differs.
QCoro::Task<> DanmakuSettingsEditor::setDanmakuApiUrls(QStringList urls)
{
    const QStringList next = normalizedDanmakuApiUrls(urls);
    m_stored.update(&AppSettings::danmakuApiUrls, next, keys::danmakuApiUrls, next);
    co_return;
}

QCoro::Task<> DanmakuSettingsEditor::addDanmakuApiUrl(QString url)
{
    // Normalized before the search so that the new address is compared in the form it would be
    // stored in. An empty result, or one that differs from a listed address only in case, leaves
    // the list as it is.
    const QString normalized = settings_edits::normalizeDanmakuApiUrl(url);
    if (normalized.isEmpty() || containsIgnoringCase(m_settings.danmakuApiUrls, normalized))
        co_return;
    // The change is made on a copy; the current list changes only through setDanmakuApiUrls.
    QStringList next = m_settings.danmakuApiUrls;
    next.append(normalized);
    co_await setDanmakuApiUrls(next);
}

QCoro::Task<> DanmakuSettingsEditor::removeDanmakuApiUrlAt(int index)
{
    // An index outside the list, as after the entry has already been removed, ends the call with
    // nothing written.
    if (index < 0 || index >= m_settings.danmakuApiUrls.size())
        co_return;
    const QStringList next = withoutIndex(m_settings.danmakuApiUrls, index);
    co_await setDanmakuApiUrls(next);
}

QCoro::Task<> DanmakuSettingsEditor::reorderDanmakuApiUrls(int from, int to)
{
    // An empty list stops here for any from, since no index is below its size of 0. The target
    // position is handed to reordered as given.
    if (from < 0 || from >= m_settings.danmakuApiUrls.size())
        co_return;
    const QStringList next = reordered(m_settings.danmakuApiUrls, from, to);
    co_await setDanmakuApiUrls(next);
}

QCoro::Task<> DanmakuSettingsEditor::setDanmakuOpacity(double opacity)
{
    // Has to come before the clamp: comparisons with NaN are false, so std::clamp would let it
    // through. Infinities need no such check, as they clamp to 0 or 1.
    if (std::isnan(opacity))
        co_return; // no number: the setting stays as it is
    const double next = std::clamp(opacity, 0.0, 1.0);
    // The clamped value is what gets compared: with 1.0 stored, a request for 1.7 becomes 1.0 and
    // writes nothing.
    if (differs(m_settings.danmakuOpacity, next, coarseThreshold))
        m_stored.update(&AppSettings::danmakuOpacity, next, keys::danmakuOpacity, next);
    co_return;
}

QCoro::Task<> DanmakuSettingsEditor::setDanmakuScale(double scale)
{
    if (std::isnan(scale))
        co_return; // no number: the setting stays as it is
    // The lower bound keeps the factor above zero: 0 becomes 0.1, and 5 becomes 3.
    const double next = std::clamp(scale, 0.1, 3.0);
    if (differs(m_settings.danmakuScale, next, coarseThreshold))
        m_stored.update(&AppSettings::danmakuScale, next, keys::danmakuScale, next);
    co_return;
}

QCoro::Task<> DanmakuSettingsEditor::setDanmakuSpeed(double speed)
{
    if (std::isnan(speed))
        co_return; // no number: the setting stays as it is
    // A zero or negative speed becomes 0.1, so the stored factor can neither stop nor reverse the
    // movement.
    const double next = std::clamp(speed, 0.1, 3.0);
    if (differs(m_settings.danmakuSpeed, next, coarseThreshold))
        m_stored.update(&AppSettings::danmakuSpeed, next, keys::danmakuSpeed, next);
    co_return;
}

QCoro::Task<> DanmakuSettingsEditor::setDanmakuBold(bool bold)
{
    if (bold != m_settings.danmakuBold)
        m_stored.update(&AppSettings::danmakuBold, bold, keys::danmakuBold, bold);
    co_return;
}

QCoro::Task<> DanmakuSettingsEditor::setDanmakuMaxLines(int lines)
{
    // Out-of-range counts are pulled to the nearest bound instead of refused: 5 becomes 10 and 500
    // becomes 200. The field keeps an int, and the key gets the count as qint64.
    const int next = std::clamp(lines, 10, 200);
    if (next != m_settings.danmakuMaxLines)
        m_stored.update(&AppSettings::danmakuMaxLines, next, keys::danmakuMaxLines, qint64(next));
    co_return;
}

QCoro::Task<> DanmakuSettingsEditor::setDanmakuTopMaxLines(int lines)
{
    // Same range as the general line count, but held apart from it: changing one doesn't adjust
    // the other.
    const int next = std::clamp(lines, 10, 200);
    if (next != m_settings.danmakuTopMaxLines)
        m_stored.update(&AppSettings::danmakuTopMaxLines, next, keys::danmakuTopMaxLines, qint64(next));
    co_return;
}

QCoro::Task<> DanmakuSettingsEditor::setDanmakuBottomMaxLines(int lines)
{
    // Clamped on its own as well, with no check against the top or general count.
    const int next = std::clamp(lines, 10, 200);
    if (next != m_settings.danmakuBottomMaxLines)
        m_stored.update(&AppSettings::danmakuBottomMaxLines, next, keys::danmakuBottomMaxLines, qint64(next));
    co_return;
}

QCoro::Task<> DanmakuSettingsEditor::setDanmakuRememberSelectedSource(bool remember)
{
    if (remember != m_settings.danmakuRememberSelectedSource)
        m_stored.update(&AppSettings::danmakuRememberSelectedSource, remember, keys::danmakuRememberSelectedSource, remember);
    co_return;
}

QCoro::Task<> DanmakuSettingsEditor::setDanmakuLastSelectedSourceName(QString name)
{
    // Trimmed before the comparison, so " Foo " over a stored "Foo" writes nothing. A blank name
    // leaves an empty string in the field but hands the key an empty StoredValue instead of a
    // text.
    const QString next = trimText(name);
    if (next != m_settings.danmakuLastSelectedSourceName)
        m_stored.update(&AppSettings::danmakuLastSelectedSourceName, next, keys::danmakuLastSelectedSourceName,
               next.isEmpty() ? StoredValue{} : StoredValue{next});
    co_return;
}

QCoro::Task<> DanmakuSettingsEditor::setDanmakuMergeDuplicates(bool merge)
{
    if (merge != m_settings.danmakuMergeDuplicates)
        m_stored.update(&AppSettings::danmakuMergeDuplicates, merge, keys::danmakuMergeDuplicates, merge);
    co_return;
}

QCoro::Task<> DanmakuSettingsEditor::setDanmakuMergeRelated(bool merge)
{
    // Independent of setDanmakuMergeDuplicates: neither setter touches the other's field.
    if (merge != m_settings.danmakuMergeRelated)
        m_stored.update(&AppSettings::danmakuMergeRelated, merge, keys::danmakuMergeRelated, merge);
    co_return;
}

QCoro::Task<> DanmakuSettingsEditor::setDanmakuShowHeatmap(bool show)
{
    if (show != m_settings.danmakuShowHeatmap)
        m_stored.update(&AppSettings::danmakuShowHeatmap, show, keys::danmakuShowHeatmap, show);
    co_return;
}

QCoro::Task<> DanmakuSettingsEditor::setDanmakuPreventOverlap(bool prevent)
{
    if (prevent != m_settings.danmakuPreventOverlap)
        m_stored.update(&AppSettings::danmakuPreventOverlap, prevent, keys::danmakuPreventOverlap, prevent);
    co_return;
}

// Line ends are unified first, then the end of the whole text is trimmed: "  a \r\nb \r\n" becomes
// "  a \nb". Blanks at the end of earlier lines therefore survive. Text with nothing left clears
// the field and hands the key an empty StoredValue.
QCoro::Task<> DanmakuSettingsEditor::setDanmakuBlockWords(QString words)
{
    // One rule per line: unify line ends, keep leading blanks (they can be part of a rule).
    const QString next = trimEnd(QString(words).replace(u"\r\n"_qs, u"\n"_qs));
    if (next != m_settings.danmakuBlockWords)
        m_stored.update(&AppSettings::danmakuBlockWords, next, keys::danmakuBlockWords,
               next.isEmpty() ? StoredValue{} : StoredValue{next});
    co_return;
}

QCoro::Task<> DanmakuSettingsEditor::setDanmakuMatchMode(DanmakuMatchMode mode)
{
    if (mode != m_settings.danmakuMatchMode)
        m_stored.update(&AppSettings::danmakuMatchMode, mode, keys::danmakuMatchMode, toId(mode));
    co_return;
}

QCoro::Task<> DanmakuSettingsEditor::setDanmakuChConvert(DanmakuChConvert convert)
{
    // Compared as an enum, so the id is made only when the choice has changed.
    if (convert != m_settings.danmakuChConvert)
        m_stored.update(&AppSettings::danmakuChConvert, convert, keys::danmakuChConvert, toId(convert));
    co_return;
}

} // namespace tavimo
