#pragma once

#include "app/pages/settings/interaction_settings_controller.h"

#include <QWidget>

#include <functional>

namespace tavimo {

class AppState;
class KeyCaptureDialog;
class SettingsRow;
class SettingsScaffold;

// Gestures, double taps, the desktop shortcuts and side buttons, and the player controls.
class InteractionSettingsPage : public QWidget
{
    Q_OBJECT
public:
    explicit InteractionSettingsPage(AppState &appState, QWidget *parent = nullptr);

    InteractionSettingsController *controller() const { return m_controller; }
    SettingsRow *row(const QString &title) const;
    // Asks for a new key combination for the action and stores the answer.
    QCoro::Task<> captureShortcut(DesktopShortcutAction action);

signals:
    void keyCaptureOpened(KeyCaptureDialog *dialog);

private:
    void refresh();

    InteractionSettingsController *m_controller;
    SettingsScaffold *m_scaffold;
    QList<std::function<void()>> m_refreshers;
};

} // namespace tavimo
