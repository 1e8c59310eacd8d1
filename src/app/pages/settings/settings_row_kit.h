#pragma once

#include "app/pages/settings/settings_row.h"

#include <QCoroTask>
#include <QList>

#include <functional>
#include <optional>

namespace tavimo {

// Builds the rows of a settings page whose controls show values held elsewhere: each row adds
// a refresher that sets its control again from the value without sending a change.
class SettingsRowKit
{
public:
    // What a slider row reads and sends; the page's controller answers each.
    struct SliderHooks
    {
        std::function<double()> shown;
        std::function<QString()> label;
        std::function<void(double)> drag;
        std::function<QCoro::Task<>(double)> release;
    };

    // page: the context of the rows' connections; refreshers: the page's list, run on each refresh.
    SettingsRowKit(QObject *page, QList<std::function<void()>> &refreshers);

    // A row named "row:<title>" for finding it again.
    static SettingsRow *titled(const QString &title, const QString &subtitle = {});

    // A switch; a click on the row toggles it as well.
    SettingsRow *switchRow(SettingsRowList &rows, const QString &title, const QString &subtitle,
                           std::function<bool()> value, std::function<QCoro::Task<>(bool)> change);
    // A dropdown of (text, value) entries.
    SettingsRow *dropdownRow(SettingsRowList &rows, const QString &title, const QString &subtitle,
                             const QList<std::pair<QString, int>> &entries, std::function<int()> value,
                             std::function<QCoro::Task<>(int)> pick);
    // A slider under the title with its value label at the end of the row.
    SettingsRow *sliderRow(SettingsRowList &rows, const QString &title, const QString &description, double min,
                           double max, std::optional<int> divisions, SliderHooks hooks);

    // The same for a controller that names its sliders: drag, release, shownValue and valueLabel.
    template <typename Controller, typename Slider>
    SettingsRow *sliderRow(SettingsRowList &rows, const QString &title, const QString &description, double min,
                           double max, std::optional<int> divisions, Controller *c, Slider slider)
    {
        return sliderRow(rows, title, description, min, max, divisions,
                         SliderHooks{[c, slider] { return c->shownValue(slider); },
                                     [c, slider] { return c->valueLabel(slider); },
                                     [c, slider](double v) { c->drag(slider, v); },
                                     [c, slider](double v) { return c->release(slider, v); }});
    }

private:
    QObject *m_page;
    QList<std::function<void()>> &m_refreshers;
};

} // namespace tavimo
