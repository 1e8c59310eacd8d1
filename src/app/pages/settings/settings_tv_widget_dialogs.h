/*
 * Declares the modal questions behind the TV settings rows. Each is a coroutine, so a caller
 * awaits the answer instead of wiring signals; where the result is optional, nullopt means the
 * user backed out and an empty string is still an answer.
 */
#pragma once

#include "app/pages/settings/settings_tv_dialogs.h"

#include <QPointer>

class QWidget;

namespace tavimo {

// The TV rows' questions as modal dialogs over the page's window.
class SettingsTvWidgetDialogs : public SettingsTvDialogs
{
    Q_OBJECT
public:
    explicit SettingsTvWidgetDialogs(QWidget *host);

    QCoro::Task<std::optional<QString>> editSubscriptionUrl(QString current) override;
    QCoro::Task<std::optional<TvProxyLinesAnswer>> editMediaServerLines(QString preview, bool canClear) override;
    QCoro::Task<> showRemoteQr(QUrl address) override;
    QCoro::Task<> showDiagnostics(QString text, std::function<void()> copy) override;
    QCoro::Task<QString> pickFile(QString title, bool imagesOnly) override;
    QCoro::Task<std::optional<QString>> editTmdbApiKey(QString current) override;
    QCoro::Task<std::optional<qint64>> pickTvBackgroundColor(QList<TvBackgroundColorPreset> presets) override;
    QCoro::Task<std::optional<QString>> editTvBackgroundImage(QString current) override;
    QCoro::Task<std::optional<QString>> editTvBackgroundRandomApi(QString current, QString defaultUrl) override;

private:
    QWidget *window() const;

    // Weak, so a host destroyed before a later question is seen as null by window().
    QPointer<QWidget> m_host;
};

} // namespace tavimo
