#pragma once

#include "app/pages/settings/settings_page_controller.h"

#include <QWidget>

#include <functional>

class QButtonGroup;
class QComboBox;

namespace tavimo {

class SettingsRow;
class SettingsScaffold;
class SettingsTvController;

// The main settings page: appearance, playback, backup and migration, and app sections. Every
// row reads the application state and refreshes on each of its notifications.
class SettingsPage : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsPage(AppState &appState, QWidget *parent = nullptr);
    // Its questions are dialogs over this page's window.
    SettingsPage(SettingsPageServices services, QWidget *parent = nullptr);

    SettingsPageController *controller() const { return m_controller; }
    // The TV rows' controller; none outside the TV layout.
    SettingsTvController *tvController() const { return m_tv; }
    SettingsScaffold *scaffold() const { return m_scaffold; }
    // The row titled `title`, if shown.
    SettingsRow *row(const QString &title) const;
    int dropdownWidth() const;

signals:
    void refreshed();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void build();
    void refresh();
    SettingsRow *addRow(QList<QWidget *> &rows, SettingsRow *row, bool divider = true);
    SettingsRow *switchRow(QList<QWidget *> &rows, const QString &title, const QString &subtitle,
                           std::function<bool()> value, std::function<void(bool)> change);
    QComboBox *dropdownRow(QList<QWidget *> &rows, const QString &title, const QString &subtitle,
                           std::function<void(QComboBox *)> fill, std::function<void(const QVariant &)> pick);
    QWidget *sliderRow(QList<QWidget *> &rows, const QString &title, SettingsSlider slider, double min, double max,
                       int divisions, const QString &explanation, bool withReset,
                       std::function<QString(double)> line, std::function<QString(double)> label);
    QWidget *appearanceSection();
    QWidget *playbackSection();
    QWidget *backupSection();
    QWidget *appSection();

    SettingsTvController *makeTvController();

    SettingsPageController *m_controller;
    SettingsTvController *m_tv = nullptr;
    SettingsScaffold *m_scaffold = nullptr;
    QList<std::function<void()>> m_refreshers;
    QList<QComboBox *> m_dropdowns;
    // The dropdowns that take the whole dropdown width, not only up to it.
    QList<QComboBox *> m_expandedDropdowns;
};

} // namespace tavimo
