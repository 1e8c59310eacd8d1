// Settings setters: appearance and general.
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

// Applies changes to the appearance and general settings. A setter first brings its input into the
// allowed form (clamped, trimmed or normalised) and then hands the field, the value and its store
// key to update(). Where several fields change together, or no notification is wanted, the setter
// copies the settings, edits them and passes the copy to commit() with the list of writes. The
// icon library list has one writer, setServerIconLibraryUrls(), and adding, removing and
// reordering build a new list and go through it.
QCoro::Task<> AppState::setThemeMode(ThemeMode mode)
{
    update(&AppSettings::themeMode, mode, keys::themeMode, toId(mode));
    co_return;
}

QCoro::Task<> AppState::setUiScaleFactor(double factor)
{
    // This check must come before the clamp: comparisons with NaN are false, so std::clamp would
    // hand NaN back unchanged. Real numbers are pulled to the nearer end, so 3.0 becomes 2.0 and
    // 0.1 becomes 0.25.
    if (std::isnan(factor))
        co_return; // no number: the setting stays as it is
    const double next = std::clamp(factor, 0.25, 2.0);
    if (next != m_settings.uiScaleFactor)
        update(&AppSettings::uiScaleFactor, next, keys::uiScaleFactor, next);
    co_return;
}

QCoro::Task<> AppState::setDesktopUiLanguage(QString language)
{
    // The comparison uses the normalised value, so another spelling that normalises to the current
    // language writes nothing.
    const QString next = normalizeDesktopUiLanguage(language);
    if (next != m_settings.desktopUiLanguage)
        update(&AppSettings::desktopUiLanguage, next, keys::desktopUiLanguage, next);
    co_return;
}

QCoro::Task<> AppState::setUseDynamicColor(bool enabled)
{
    update(&AppSettings::useDynamicColor, enabled, keys::dynamicColor, enabled);
    co_return;
}

QCoro::Task<> AppState::setUiTemplate(UiTemplate uiTemplate)
{
    if (uiTemplate == m_settings.uiTemplate)
        co_return;
    // The copy has to be taken before any field changes, because commit() receives it as the
    // earlier state.
    const AppSettings before = m_settings;
    m_settings.uiTemplate = uiTemplate;
    QList<StoreWrite> writes{{keys::uiTemplate, toId(uiTemplate)}};
    // The desktop-first template is designed for the dense layout.
    if (uiTemplate == UiTemplate::ProTool) {
        // Choosing this template also turns compact mode on, and both writes go into one commit.
        // Switching to another template later leaves compact mode as it is then.
        m_settings.compactMode = true;
        writes.append({keys::compactMode, true});
    }
    commit(before, writes);
}

QCoro::Task<> AppState::setServerListLayout(ServerListLayout layout)
{
    if (layout != m_settings.serverListLayout)
        update(&AppSettings::serverListLayout, layout, keys::serverListLayout, toId(layout));
    co_return;
}

QCoro::Task<> AppState::setDesktopBackgroundImage(QString image)
{
    // Blank text means no image: it becomes an empty StoredValue rather than a stored empty
    // string.
    const QString next = trimText(image);
    if (next != m_settings.desktopBackgroundImage)
        update(&AppSettings::desktopBackgroundImage, next, keys::desktopBackgroundImage,
               next.isEmpty() ? StoredValue{} : StoredValue{next});
    co_return;
}

QCoro::Task<> AppState::setDesktopBackgroundOpacity(double opacity)
{
    if (std::isnan(opacity))
        co_return; // no number: the setting stays as it is
    const double next = std::clamp(opacity, 0.0, 1.0);
    // The comparison takes a threshold, so rounding noise in a double does not count as a change.
    if (differs(m_settings.desktopBackgroundOpacity, next, finestThreshold))
        update(&AppSettings::desktopBackgroundOpacity, next, keys::desktopBackgroundOpacity, next);
    co_return;
}

QCoro::Task<> AppState::setDesktopBackgroundBlurSigma(double sigma)
{
    if (std::isnan(sigma))
        co_return; // no number: the setting stays as it is
    const double next = std::clamp(sigma, 0.0, 30.0);
    if (differs(m_settings.desktopBackgroundBlurSigma, next, finestThreshold))
        update(&AppSettings::desktopBackgroundBlurSigma, next, keys::desktopBackgroundBlurSigma, next);
    co_return;
}

QCoro::Task<> AppState::setShowHomeLibraryQuickAccess(bool show)
{
    if (show != m_settings.showHomeLibraryQuickAccess)
        update(&AppSettings::showHomeLibraryQuickAccess, show, keys::showHomeLibraryQuickAccess, show);
    co_return;
}

QCoro::Task<> AppState::setLibraryFilterPanelPinned(bool pinned)
{
    if (pinned != m_settings.libraryFilterPanelPinned)
        update(&AppSettings::libraryFilterPanelPinned, pinned, keys::libraryFilterPanelPinned, pinned);
    co_return;
}

QCoro::Task<> AppState::setLibraryCustomPrefixFiltersEnabled(bool enabled)
{
    if (enabled != m_settings.libraryCustomPrefixFiltersEnabled)
        update(&AppSettings::libraryCustomPrefixFiltersEnabled, enabled, keys::libraryCustomPrefixFiltersEnabled,
               enabled);
    co_return;
}

QCoro::Task<> AppState::setServerIconLibraryUrls(QStringList urls)
{
    // The whole list is normalised on each call, so lists from the add, remove and reorder methods
    // pass through the same rules.
    const QStringList next = normalizedServerIconLibraryUrls(urls);
    update(&AppSettings::serverIconLibraryUrls, next, keys::serverIconLibraryUrls, next);
    co_return;
}

QCoro::Task<bool> AppState::addServerIconLibraryUrl(QString url)
{
    const QString normalized = normalizeServerIconLibraryUrl(url);
    // False means nothing was added: the address normalised to nothing, or the list already has it
    // in some mix of upper and lower case.
    if (normalized.isEmpty() || containsIgnoringCase(m_settings.serverIconLibraryUrls, normalized))
        co_return false;
    QStringList next = m_settings.serverIconLibraryUrls;
    next.append(normalized);
    co_await setServerIconLibraryUrls(next);
    co_return true;
}

QCoro::Task<> AppState::removeServerIconLibraryUrlAt(int index)
{
    // An index outside the list is ignored. With three entries, 0 to 2 are accepted, while -1 and
    // 3 return without a write.
    if (index < 0 || index >= m_settings.serverIconLibraryUrls.size())
        co_return;
    const QStringList next = withoutIndex(m_settings.serverIconLibraryUrls, index);
    co_await setServerIconLibraryUrls(next);
}

QCoro::Task<> AppState::reorderServerIconLibraryUrls(int from, int to)
{
    // Only the source index is checked here; the target goes to reordered() as given.
    if (from < 0 || from >= m_settings.serverIconLibraryUrls.size())
        co_return;
    const QStringList next = reordered(m_settings.serverIconLibraryUrls, from, to);
    co_await setServerIconLibraryUrls(next);
}

QCoro::Task<> AppState::setAutoUpdateEnabled(bool enabled)
{
    if (enabled != m_settings.autoUpdateEnabled)
        update(&AppSettings::autoUpdateEnabled, enabled, keys::autoUpdateEnabled, enabled);
    co_return;
}

QCoro::Task<> AppState::setAutoUpdateLastCheckedAt(QDateTime at)
{
    // Comparing milliseconds since the epoch compares instants, so the same moment given in two
    // time zones counts as unchanged.
    const qint64 ms = at.toMSecsSinceEpoch();
    if (ms == m_settings.autoUpdateLastCheckedAtMs)
        co_return;
    const AppSettings before = m_settings;
    m_settings.autoUpdateLastCheckedAtMs = ms;
    // The time is stored without a notification, so recording a check does not make observers of
    // changed() refresh.
    commit(before, {{keys::autoUpdateLastCheckedAtMs, ms}}, /*notify=*/false);
}

} // namespace tavimo
