/*
 * Stands in for the TV settings dialogs: it answers from queues and records the values the dialogs
 * were given, so a test can check both the order of the questions and what a user would have seen.
 * The methods finish without waiting, except a held pickFile(), which suspends the flow that
 * called it until release() is called.
 */
#pragma once

#include "app/pages/settings/settings_tv_dialogs.h"

#include <QCoroSignal>
#include <QStringList>

namespace tavimo::test {

// Answers the TV rows' questions from queues and logs each question by its title. A question
// without a queued answer is cancelled. A held file picker stays open until release().
class ScriptedTvDialogs : public SettingsTvDialogs
{
    Q_OBJECT
public:
    QStringList asked;
    QList<std::optional<QString>> subscriptionUrls, tmdbKeys, images, randomApis;
    QList<std::optional<TvProxyLinesAnswer>> lines;
    QList<std::optional<qint64>> colors;
    QStringList files;
    // Read when pickFile() starts; clearing it later does not let a waiting picker go.
    bool holdFilePicker = false;
    // What the dialogs were shown with.
    QList<QUrl> qrShown;
    QStringList linesPreviews, diagnostics, currentKeys, currentRandomApis;
    QList<bool> linesClearOffered;
    // Makes showDiagnostics() act as if the user pressed copy before closing.
    bool copyInDiagnostics = false;

    // Wakes only a picker that is already waiting. A signal sent earlier is lost, so call this
    // after the flow has reached pickFile().
    void release() { emit released(); }

    template<typename T>
    static T take(QList<T> &queue, T fallback)
    {
        return queue.isEmpty() ? fallback : queue.takeFirst();
    }

    QCoro::Task<std::optional<QString>> editSubscriptionUrl(QString) override
    {
        asked.append(u"订阅地址"_qs);
        co_return take(subscriptionUrls, std::optional<QString>());
    }
    // Records the preview and whether clearing was offered in step, so equal indexes in the two
    // lists belong to the same question.
    QCoro::Task<std::optional<TvProxyLinesAnswer>> editMediaServerLines(QString preview, bool canClear) override
    {
        asked.append(u"自定义域名/IP"_qs);
        linesPreviews.append(preview);
        linesClearOffered.append(canClear);
        co_return take(lines, std::optional<TvProxyLinesAnswer>());
    }
    QCoro::Task<> showRemoteQr(QUrl address) override
    {
        asked.append(u"手机扫码控制"_qs);
        qrShown.append(address);
        co_return;
    }
    QCoro::Task<> showDiagnostics(QString text, std::function<void()> copy) override
    {
        asked.append(u"内核诊断（mihomo）"_qs);
        diagnostics.append(text);
        if (copyInDiagnostics)
            copy();
        co_return;
    }
    // An empty path means cancelled. The answer is taken after the wait, so a test may still add
    // to files while the picker is held.
    QCoro::Task<QString> pickFile(QString title, bool) override
    {
        asked.append(title);
        if (holdFilePicker)
            co_await qCoro(this, &ScriptedTvDialogs::released);
        co_return files.isEmpty() ? QString() : files.takeFirst();
    }
    // The value shown as current is kept, which lets a test check what the field was filled with.
    QCoro::Task<std::optional<QString>> editTmdbApiKey(QString current) override
    {
        asked.append(u"TMDB API Key / Token"_qs);
        currentKeys.append(current);
        co_return take(tmdbKeys, std::optional<QString>());
    }
    QCoro::Task<std::optional<qint64>> pickTvBackgroundColor(QList<TvBackgroundColorPreset>) override
    {
        asked.append(u"选择背景颜色"_qs);
        co_return take(colors, std::optional<qint64>());
    }
    QCoro::Task<std::optional<QString>> editTvBackgroundImage(QString) override
    {
        asked.append(u"背景图片"_qs);
        co_return take(images, std::optional<QString>());
    }
    QCoro::Task<std::optional<QString>> editTvBackgroundRandomApi(QString current, QString) override
    {
        asked.append(u"随机背景 API"_qs);
        currentRandomApis.append(current);
        co_return take(randomApis, std::optional<QString>());
    }

signals:
    // Awaited by pickFile() through qCoro().
    void released();
};

} // namespace tavimo::test
