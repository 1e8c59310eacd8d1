#pragma once

#include "app/pages/settings/danmaku_settings_controller.h"
#include "app/pages/settings/settings_rows_page.h"

#include <QWidget>

#include <functional>

class QLineEdit;
class QListWidget;
class QLabel;

namespace tavimo {

class AppState;

// Every danmaku setting: source, API list, lanes, style, block words, merging and matching.
class DanmakuSettingsPage : public SettingsRowsPage
{
    Q_OBJECT
public:
    explicit DanmakuSettingsPage(AppState &appState, QWidget *parent = nullptr);

    DanmakuSettingsController *controller() const { return m_controller; }
    QLineEdit *urlField() const { return m_urlField; }
    QListWidget *apiList() const { return m_apiList; }
    QLabel *emptyApiText() const { return m_emptyApi; }

    QCoro::Task<> addApiUrl();
    // Opens the block-word sheet and resumes once it closes.
    QCoro::Task<> showBlockWordsSheet();

signals:
    void sheetOpened(QWidget *sheet);

private:
    void refresh() override;
    void refreshApiList();

    DanmakuSettingsController *m_controller;
    QLineEdit *m_urlField;
    QListWidget *m_apiList;
    QLabel *m_emptyApi;
    QStringList m_shownUrls;
};

} // namespace tavimo
