/*
 * Declares asynchronous setters for the danmaku part of AppSettings. The constructor takes a
 * StoredSettings, and the class keeps one reference to it and one to an AppSettings, so it owns
 * neither. Callers get a QCoro::Task<> from each setter. Strings and lists are taken by value, so
 * a coroutine keeps its own copy in its frame and stays valid if it suspends after the caller's
 * variables are gone.
 */
#pragma once

#include "state/app_settings.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

namespace tavimo {

class StoredSettings;

// Setters of the settings group: danmaku. Each normalises or clamps, and writes
// through the stored settings (see StoredSettings for what a refused write does).
class DanmakuSettingsEditor
{
public:
    explicit DanmakuSettingsEditor(StoredSettings &stored);

    QCoro::Task<> setDanmakuEnabled(bool enabled);
    QCoro::Task<> setDanmakuLoadMode(DanmakuLoadMode mode);
    QCoro::Task<> setDanmakuApiUrls(QStringList urls);
    QCoro::Task<> addDanmakuApiUrl(QString url);
    QCoro::Task<> removeDanmakuApiUrlAt(int index);
    QCoro::Task<> reorderDanmakuApiUrls(int from, int to);
    QCoro::Task<> setDanmakuOpacity(double opacity);
    QCoro::Task<> setDanmakuScale(double scale);
    QCoro::Task<> setDanmakuSpeed(double speed);
    QCoro::Task<> setDanmakuBold(bool bold);
    QCoro::Task<> setDanmakuMaxLines(int lines);
    QCoro::Task<> setDanmakuTopMaxLines(int lines);
    QCoro::Task<> setDanmakuBottomMaxLines(int lines);
    QCoro::Task<> setDanmakuRememberSelectedSource(bool remember);
    QCoro::Task<> setDanmakuLastSelectedSourceName(QString name);
    QCoro::Task<> setDanmakuMergeDuplicates(bool merge);
    QCoro::Task<> setDanmakuMergeRelated(bool merge);
    QCoro::Task<> setDanmakuShowHeatmap(bool show);
    QCoro::Task<> setDanmakuPreventOverlap(bool prevent);
    QCoro::Task<> setDanmakuBlockWords(QString words);
    QCoro::Task<> setDanmakuMatchMode(DanmakuMatchMode mode);
    QCoro::Task<> setDanmakuChConvert(DanmakuChConvert convert);

private:
    // Held by reference, so the StoredSettings has to outlive this editor; reference members also
    // rule out assigning one editor to another.
    StoredSettings &m_stored;
    AppSettings &m_settings;
};

} // namespace tavimo
