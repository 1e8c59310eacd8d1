#pragma once

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace tavimo {

// The answer of the media-server rules editor: the clear request or the typed text.
struct TvProxyLinesAnswer
{
    bool clear = false;
    QString text;
};

// One preset of the TV background colour dialog.
struct TvBackgroundColorPreset
{
    QString name;
    qint64 argb = 0;
};

// Every question the TV rows of the settings page ask. The rows hold the rules; this only asks
// and answers. None means the user cancelled.
class SettingsTvDialogs : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QCoro::Task<std::optional<QString>> editSubscriptionUrl(QString current) = 0;
    // `preview` is the text under the field; "清空" is offered only when `canClear`.
    virtual QCoro::Task<std::optional<TvProxyLinesAnswer>> editMediaServerLines(QString preview, bool canClear) = 0;
    virtual QCoro::Task<> showRemoteQr(QUrl address) = 0;
    // "复制" runs `copy` and leaves the dialog open.
    virtual QCoro::Task<> showDiagnostics(QString text, std::function<void()> copy) = 0;
    // A path, or empty when nothing was picked.
    virtual QCoro::Task<QString> pickFile(QString title, bool imagesOnly) = 0;
    virtual QCoro::Task<std::optional<QString>> editTmdbApiKey(QString current) = 0;
    virtual QCoro::Task<std::optional<qint64>> pickTvBackgroundColor(QList<TvBackgroundColorPreset> presets) = 0;
    // "清空" answers an empty text.
    virtual QCoro::Task<std::optional<QString>> editTvBackgroundImage(QString current) = 0;
    virtual QCoro::Task<std::optional<QString>> editTvBackgroundRandomApi(QString current, QString defaultUrl) = 0;
};

} // namespace tavimo
