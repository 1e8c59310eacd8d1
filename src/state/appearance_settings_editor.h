#pragma once

#include "state/app_settings.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace tavimo {

class StoredSettings;

// Setters of the settings group: appearance and general. Each normalises or clamps, and writes
// through the stored settings (see StoredSettings for what a refused write does).
class AppearanceSettingsEditor
{
public:
    explicit AppearanceSettingsEditor(StoredSettings &stored);

    QCoro::Task<> setThemeMode(ThemeMode mode);
    QCoro::Task<> setUiScaleFactor(double factor);
    QCoro::Task<> setDesktopUiLanguage(QString language);
    QCoro::Task<> setUseDynamicColor(bool enabled);
    QCoro::Task<> setUiTemplate(UiTemplate uiTemplate);
    QCoro::Task<> setServerListLayout(ServerListLayout layout);
    QCoro::Task<> setDesktopBackgroundImage(QString image);
    QCoro::Task<> setDesktopBackgroundOpacity(double opacity);
    QCoro::Task<> setDesktopBackgroundBlurSigma(double sigma);
    QCoro::Task<> setShowHomeLibraryQuickAccess(bool show);
    QCoro::Task<> setLibraryFilterPanelPinned(bool pinned);
    QCoro::Task<> setLibraryCustomPrefixFiltersEnabled(bool enabled);
    QCoro::Task<> setServerIconLibraryUrls(QStringList urls);
    // False when the URL is unusable or already listed (ignoring case).
    QCoro::Task<bool> addServerIconLibraryUrl(QString url);
    QCoro::Task<> removeServerIconLibraryUrlAt(int index);
    QCoro::Task<> reorderServerIconLibraryUrls(int from, int to);
    QCoro::Task<> setAutoUpdateEnabled(bool enabled);
    // Stored without notifying.
    QCoro::Task<> setAutoUpdateLastCheckedAt(QDateTime at);

private:
    StoredSettings &m_stored;
    AppSettings &m_settings;
};

} // namespace tavimo
