#pragma once

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace tavimo {

class AppSlider;

// The block under a slider row's title: an optional explanation, the "当前：" line with an
// optional "重置" button, and the slider. The page refreshes it from its controller.
class SettingsSliderBlock : public QWidget
{
    Q_OBJECT
public:
    SettingsSliderBlock(double min, double max, std::optional<int> divisions, const QString &explanation,
                        bool withReset, QWidget *parent = nullptr);

    AppSlider *slider() const { return m_slider; }
    QLabel *valueLine() const { return m_line; }
    QPushButton *resetButton() const { return m_reset; }
    void show(double value, const QString &line, const QString &label, bool resetEnabled);

    std::function<void(double)> onDrag;
    std::function<void(double)> onRelease;
    std::function<void()> onReset;

private:
    AppSlider *m_slider;
    QLabel *m_line;
    QPushButton *m_reset = nullptr;
};

} // namespace tavimo
