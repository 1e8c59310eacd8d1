// Settings setters: appearance and general.
#include "state/appearance_settings_editor.h"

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

// Changes the appearance and general settings held by StoredSettings, which the editor shares and
// does not copy. A setter brings the value into its allowed form, in many cases compares it with
// the current one, and calls update() for a single field. Where several fields change or no notice
// is wanted, it copies the old settings, edits m_settings directly and calls commit() with that
// copy. The icon library methods build a new list and pass it through one common setter.
AppearanceSettingsEditor::AppearanceSettingsEditor(StoredSettings &stored)
    : m_stored(stored), m_settings(stored.values())
{
}

QCoro::Task<> AppearanceSettingsEditor::setThemeMode(ThemeMode mode)
{
    // There is no comparison here, so choosing the current mode again still goes through update().
    m_stored.update(&AppSettings::themeMode, mode, keys::themeMode, toId(mode));
    co_return;
}

QCoro::Task<> AppearanceSettingsEditor::setUiScaleFactor(double factor)
{
    if (std::isnan(factor))
        co_return; // no number: the setting stays as it is
    // The scale stays between 0.25 and 2.0: a factor of 3 becomes 2.0, and 0 becomes 0.25.
    const double next = std::clamp(factor, 0.25, 2.0);
    if (next != m_settings.uiScaleFactor)
        m_stored.update(&AppSettings::uiScaleFactor, next, keys::uiScaleFactor, next);
    co_return;
}

QCoro::Task<> AppearanceSettingsEditor::setDesktopUiLanguage(QString language)
{
    const QString next = settings_edits::normalizeDesktopUiLanguage(language);
    // Compared in normalized form, so another spelling of the current language writes nothing.
    if (next != m_settings.desktopUiLanguage)
        m_stored.update(&AppSettings::desktopUiLanguage, next, keys::desktopUiLanguage, next);
    co_return;
}

QCoro::Task<> AppearanceSettingsEditor::setUseDynamicColor(bool enabled)
{
    m_stored.update(&AppSettings::useDynamicColor, enabled, keys::dynamicColor, enabled);
    co_return;
}

QCoro::Task<> AppearanceSettingsEditor::setUiTemplate(UiTemplate uiTemplate)
{
    // Besides saving a write, this keeps the user's choice: picking ProTool while it is active
    // does not turn compact mode back on.
    if (uiTemplate == m_settings.uiTemplate)
        co_return;
    // The copy must be taken before the first field changes, since commit() gets it as the state
    // before the edit.
    const AppSettings before = m_settings;
    m_settings.uiTemplate = uiTemplate;
    QList<StoredSettings::StoreWrite> writes{{keys::uiTemplate, toId(uiTemplate)}};
    // The desktop-first template is designed for the dense layout.
    if (uiTemplate == UiTemplate::ProTool) {
        // Only entering ProTool sets this. Changing to another template leaves compact mode as it
        // is.
        m_settings.compactMode = true;
        writes.append({keys::compactMode, true});
    }
    // Both values go into one commit, so template and compact mode are handed over as a single
    // change.
    m_stored.commit(before, writes);
}

QCoro::Task<> AppearanceSettingsEditor::setServerListLayout(ServerListLayout layout)
{
    if (layout != m_settings.serverListLayout)
        m_stored.update(&AppSettings::serverListLayout, layout, keys::serverListLayout, toId(layout));
    co_return;
}

QCoro::Task<> AppearanceSettingsEditor::setDesktopBackgroundImage(QString image)
{
    const QString next = trimText(image);
    // An empty text after trimming means no image, and is passed to the store as an empty
    // StoredValue.
    if (next != m_settings.desktopBackgroundImage)
        m_stored.update(&AppSettings::desktopBackgroundImage, next, keys::desktopBackgroundImage,
               next.isEmpty() ? StoredValue{} : StoredValue{next});
    co_return;
}

QCoro::Task<> AppearanceSettingsEditor::setDesktopBackgroundOpacity(double opacity)
{
    // NaN has to be caught before the clamp, which would return it unchanged.
    if (std::isnan(opacity))
        co_return; // no number: the setting stays as it is
    const double next = std::clamp(opacity, 0.0, 1.0);
    // Compared with a threshold instead of exactly, so a difference that counts as too small
    // causes no write.
    if (differs(m_settings.desktopBackgroundOpacity, next, finestThreshold))
        m_stored.update(&AppSettings::desktopBackgroundOpacity, next, keys::desktopBackgroundOpacity, next);
    co_return;
}

QCoro::Task<> AppearanceSettingsEditor::setDesktopBackgroundBlurSigma(double sigma)
{
    if (std::isnan(sigma))
        co_return; // no number: the setting stays as it is
    // The blur is held between 0 and 30, so -5 gives 0 and 45 gives 30.
    const double next = std::clamp(sigma, 0.0, 30.0);
    if (differs(m_settings.desktopBackgroundBlurSigma, next, finestThreshold))
        m_stored.update(&AppSettings::desktopBackgroundBlurSigma, next, keys::desktopBackgroundBlurSigma, next);
    co_return;
}

QCoro::Task<> AppearanceSettingsEditor::setShowHomeLibraryQuickAccess(bool show)
{
    if (show != m_settings.showHomeLibraryQuickAccess)
        m_stored.update(&AppSettings::showHomeLibraryQuickAccess, show, keys::showHomeLibraryQuickAccess, show);
    co_return;
}

QCoro::Task<> AppearanceSettingsEditor::setLibraryFilterPanelPinned(bool pinned)
{
    if (pinned != m_settings.libraryFilterPanelPinned)
        m_stored.update(&AppSettings::libraryFilterPanelPinned, pinned, keys::libraryFilterPanelPinned, pinned);
    co_return;
}

QCoro::Task<> AppearanceSettingsEditor::setLibraryCustomPrefixFiltersEnabled(bool enabled)
{
    if (enabled != m_settings.libraryCustomPrefixFiltersEnabled)
        m_stored.update(&AppSettings::libraryCustomPrefixFiltersEnabled, enabled, keys::libraryCustomPrefixFiltersEnabled,
               enabled);
    co_return;
}

QCoro::Task<> AppearanceSettingsEditor::setServerIconLibraryUrls(QStringList urls)
{
    // Adding, removing and reordering end here too, so each list is normalized before it is saved.
    const QStringList next = normalizedServerIconLibraryUrls(urls);
    m_stored.update(&AppSettings::serverIconLibraryUrls, next, keys::serverIconLibraryUrls, next);
    co_return;
}

QCoro::Task<bool> AppearanceSettingsEditor::addServerIconLibraryUrl(QString url)
{
    const QString normalized = settings_edits::normalizeServerIconLibraryUrl(url);
    // Refuses an address that normalizes to nothing or is already listed, ignoring case. The
    // caller learns this from false, and the list stays as it was.
    if (normalized.isEmpty() || containsIgnoringCase(m_settings.serverIconLibraryUrls, normalized))
        co_return false;
    // Works on a copy, so the settings change only in the setter, which takes its own picture of
    // the old state.
    QStringList next = m_settings.serverIconLibraryUrls;
    next.append(normalized);
    co_await setServerIconLibraryUrls(next);
    co_return true;
}

QCoro::Task<> AppearanceSettingsEditor::removeServerIconLibraryUrlAt(int index)
{
    // An index outside the list is ignored: with three addresses only 0, 1 and 2 remove something.
    if (index < 0 || index >= m_settings.serverIconLibraryUrls.size())
        co_return;
    const QStringList next = withoutIndex(m_settings.serverIconLibraryUrls, index);
    co_await setServerIconLibraryUrls(next);
}

QCoro::Task<> AppearanceSettingsEditor::reorderServerIconLibraryUrls(int from, int to)
{
    // Only the source position is checked here; the target goes to reordered() as given.
    if (from < 0 || from >= m_settings.serverIconLibraryUrls.size())
        co_return;
    const QStringList next = reordered(m_settings.serverIconLibraryUrls, from, to);
    co_await setServerIconLibraryUrls(next);
}

QCoro::Task<> AppearanceSettingsEditor::setAutoUpdateEnabled(bool enabled)
{
    if (enabled != m_settings.autoUpdateEnabled)
        m_stored.update(&AppSettings::autoUpdateEnabled, enabled, keys::autoUpdateEnabled, enabled);
    co_return;
}

QCoro::Task<> AppearanceSettingsEditor::setAutoUpdateLastCheckedAt(QDateTime at)
{
    // Milliseconds since the epoch name the instant itself, so the same moment given in two time
    // zones compares equal.
    const qint64 ms = at.toMSecsSinceEpoch();
    if (ms == m_settings.autoUpdateLastCheckedAtMs)
        co_return;
    const AppSettings before = m_settings;
    m_settings.autoUpdateLastCheckedAtMs = ms;
    // Committed directly because this change is saved with notify set to false, which the update()
    // calls above do not pass.
    m_stored.commit(before, {{keys::autoUpdateLastCheckedAtMs, ms}}, /*notify=*/false);
}

} // namespace tavimo
