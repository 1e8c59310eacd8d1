#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

namespace tavimo {

class AppState;

// The danmaku sliders that keep a live value while dragged.
enum class DanmakuSlider { Opacity, Size, Speed, ScrollLines, TopLines, BottomLines };

// The rules of the danmaku settings page: shown slider values, what a release stores, the API
// list and the block words. Every change goes through the application state's setters.
class DanmakuSettingsController : public QObject
{
    Q_OBJECT
public:
    static constexpr double baseFontSize = 18;

    explicit DanmakuSettingsController(AppState &appState, QObject *parent = nullptr);
    AppState &appState() const { return m_appState; }

    // Speed step 1 (fastest) to 20 (slowest) for a multiplier, and back.
    static int speedUiFromMultiplier(double multiplier);
    static double speedMultiplierFromUi(double step);

    // The slider position of each slider (live value or stored setting).
    double shownValue(DanmakuSlider slider) const;
    QString valueLabel(DanmakuSlider slider) const;
    // A drag keeps the converted value; a NaN changes nothing.
    void drag(DanmakuSlider slider, double sliderValue);
    // Clears the live value, then stores the converted value.
    QCoro::Task<> release(DanmakuSlider slider, double sliderValue);
    std::optional<double> live(DanmakuSlider slider) const { return m_live[int(slider)]; }

    QString enabledSubtitle() const;
    // Adds the trimmed URL; true when the field is to be cleared.
    QCoro::Task<bool> addApiUrl(QString text);

signals:
    void changed();

private:
    AppState &m_appState;
    std::optional<double> m_live[6];
};

} // namespace tavimo
