#pragma once

#include "prefs/desktop_shortcuts.h"

#include <QCoroTask>
#include <QObject>

#include <optional>

namespace tavimo {

class AppState;

enum class InteractionSlider { LongPressMultiplier, RefreshSeconds, SeekBackward, SeekForward };

// One shortcut row: the action, its name and its suffix.
struct ShortcutRowInfo
{
    DesktopShortcutAction action;
    QString name;
    QString suffix;
};

// The rules of the interaction settings page: slider values and what their release stores, the
// shortcut rows and applying a key capture's answer.
class InteractionSettingsController : public QObject
{
    Q_OBJECT
public:
    explicit InteractionSettingsController(AppState &appState, QObject *parent = nullptr);
    AppState &appState() const { return m_appState; }

    static const QList<ShortcutRowInfo> &shortcutRows();
    QString bindingText(DesktopShortcutAction action) const;

    double shownValue(InteractionSlider slider) const;
    QString valueLabel(InteractionSlider slider) const;
    void drag(InteractionSlider slider, double value);
    QCoro::Task<> release(InteractionSlider slider, double value);

signals:
    void changed();

private:
    std::optional<double> live(InteractionSlider slider) const { return m_live[int(slider)]; }

    AppState &m_appState;
    std::optional<double> m_live[4];
};

} // namespace tavimo
