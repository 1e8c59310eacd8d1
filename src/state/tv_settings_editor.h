#pragma once

#include "state/app_settings.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

namespace tavimo {

class StoredSettings;

// Setters of the settings group: the tv section. Each normalises or clamps, and writes
// through the stored settings (see StoredSettings for what a refused write does).
class TvSettingsEditor
{
public:
    explicit TvSettingsEditor(StoredSettings &stored);

    QCoro::Task<> setTvRemoteEnabled(bool enabled);
    QCoro::Task<> setTvBuiltInProxyEnabled(bool enabled);
    QCoro::Task<> setTvBackgroundMode(TvBackgroundMode mode);
    QCoro::Task<> setTvBackgroundColor(qint64 argb);
    QCoro::Task<> setTvBackgroundImage(QString image);
    QCoro::Task<> setTvBackgroundRandomApiUrl(QString url);
    QCoro::Task<> bumpTvBackgroundRandomNonce();
    QCoro::Task<> setTvBackgroundOpacity(double opacity);
    QCoro::Task<> setTvBackgroundBlurSigma(double sigma);
    QCoro::Task<> setTmdbApiKey(QString key);

private:
    StoredSettings &m_stored;
    AppSettings &m_settings;
};

} // namespace tavimo
