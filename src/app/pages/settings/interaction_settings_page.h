#pragma once

#include "app/pages/settings/interaction_settings_controller.h"
#include "app/pages/settings/settings_rows_page.h"


namespace tavimo {

class AppState;
class KeyCaptureDialog;

// Gestures, double taps, the desktop shortcuts and side buttons, and the player controls.
class InteractionSettingsPage : public SettingsRowsPage
{
    Q_OBJECT
public:
    explicit InteractionSettingsPage(AppState &appState, QWidget *parent = nullptr);

    InteractionSettingsController *controller() const { return m_controller; }
    // Asks for a new key combination for the action and stores the answer.
    QCoro::Task<> captureShortcut(DesktopShortcutAction action);

signals:
    void keyCaptureOpened(KeyCaptureDialog *dialog);

private:

    InteractionSettingsController *m_controller;
};

} // namespace tavimo
