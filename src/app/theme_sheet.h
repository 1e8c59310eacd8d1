#pragma once

#include "prefs/preferences.h"
#include "ui/components/bottom_sheet.h"

#include <QCoroTask>

#include <functional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QPushButton;

namespace tavimo {

class AppState;

// The appearance choices: light or dark theme, dynamic colour and the visual template. Every
// change goes straight to the setters; the sheet shows what the getters say after each
// notification of the application state.
struct ThemeSheetBindings
{
    std::function<QCoro::Task<>(ThemeMode)> setThemeMode;
    std::function<QCoro::Task<>(UiTemplate)> setUiTemplate;
    std::function<QCoro::Task<>(bool)> setUseDynamicColor;
    std::function<ThemeMode()> themeMode;
    std::function<UiTemplate()> uiTemplate;
    std::function<bool()> useDynamicColor;
};

class ThemeSheet : public BottomSheet
{
    Q_OBJECT
public:
    static constexpr int templateChoiceWidth = 240;

    ThemeSheet(AppState &state, ThemeSheetBindings bindings, QWidget *parent);

    QPushButton *lightSegment() const { return m_light; }
    QPushButton *darkSegment() const { return m_dark; }
    QCheckBox *dynamicColorSwitch() const { return m_dynamic; }
    QComboBox *templateChoice() const { return m_template; }

private:
    void rebuild();
    // The segment shown for a stored mode: "system" follows the theme in use.
    bool showsDark() const;

    ThemeSheetBindings m_bindings;
    QPushButton *m_light;
    QPushButton *m_dark;
    QCheckBox *m_dynamic;
    QComboBox *m_template;
    bool m_rebuilding = false;
};

// Opens the theme sheet over the context and completes when it is closed.
QCoro::Task<> showThemeSheet(QWidget *context, AppState &state, ThemeSheetBindings bindings);

} // namespace tavimo
