#pragma once

#include "app/pages/settings/danmaku_settings_controller.h"

#include <QWidget>

#include <functional>

class QLineEdit;
class QListWidget;
class QLabel;

namespace tavimo {

class AppState;
class SettingsRow;
class SettingsScaffold;

// Every danmaku setting: source, API list, lanes, style, block words, merging and matching.
class DanmakuSettingsPage : public QWidget
{
    Q_OBJECT
public:
    explicit DanmakuSettingsPage(AppState &appState, QWidget *parent = nullptr);

    DanmakuSettingsController *controller() const { return m_controller; }
    QLineEdit *urlField() const { return m_urlField; }
    QListWidget *apiList() const { return m_apiList; }
    QLabel *emptyApiText() const { return m_emptyApi; }
    SettingsRow *row(const QString &title) const;

    QCoro::Task<> addApiUrl();
    // Opens the block-word sheet and resumes once it closes.
    QCoro::Task<> showBlockWordsSheet();

signals:
    void sheetOpened(QWidget *sheet);

private:
    void refresh();
    void refreshApiList();

    DanmakuSettingsController *m_controller;
    SettingsScaffold *m_scaffold;
    QLineEdit *m_urlField;
    QListWidget *m_apiList;
    QLabel *m_emptyApi;
    QList<std::function<void()>> m_refreshers;
    QStringList m_shownUrls;
};

} // namespace tavimo
