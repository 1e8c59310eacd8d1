/*
 * Stacks an optional explanation, a value line with an optional reset button, and a slider. The
 * block decides nothing about the value: the user's actions go out through three callbacks, and
 * the owner answers by calling show() with what is to be displayed.
 */
#include "app/pages/settings/settings_slider_block.h"

#include "ui/components/app_slider.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavimo {

SettingsSliderBlock::SettingsSliderBlock(double min, double max, std::optional<int> divisions,
                                         const QString &explanation, bool withReset, QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 2, 0, 0);
    column->setSpacing(0);
    const auto small = [](QLabel *label) {
        QFont f = label->font();
        f.setPixelSize(12);
        label->setFont(f);
        label->setWordWrap(true);
        return label;
    };
    if (!explanation.isEmpty()) {
        column->addWidget(small(new QLabel(explanation)));
        column->addSpacing(6);
    }
    auto *line = new QHBoxLayout;
    m_line = small(new QLabel);
    m_line->setObjectName(u"sliderValueLine"_qs);
    line->addWidget(m_line, 1);
    if (withReset) {
        m_reset = new QPushButton(u"重置"_qs);
        m_reset->setObjectName(u"resetButton"_qs);
        m_reset->setFlat(true);
        connect(m_reset, &QPushButton::clicked, this, [this] {
            if (onReset)
                onReset();
        });
        line->addWidget(m_reset);
    }
    column->addLayout(line);
    // The callbacks are looked up when an event arrives, so they can be assigned after
    // construction, and an empty one is skipped. The slider stands at min until the first show().
    m_slider = new AppSlider(min, min, max, [this](double v) {
        if (onDrag)
            onDrag(v);
    });
    m_slider->setDivisions(divisions);
    m_slider->setOnChangeEnd([this](double v) {
        if (onRelease)
            onRelease(v);
    });
    column->addWidget(m_slider);
}

// This name hides QWidget::show() for calls through this type; it fills in the display and does
// not change visibility.
void SettingsSliderBlock::show(double value, const QString &line, const QString &label, bool resetEnabled)
{
    m_slider->setValue(value);
    m_slider->setLabel(label);
    m_line->setText(line);
    // Null when the block was built without a reset button.
    if (m_reset)
        m_reset->setEnabled(resetEnabled);
}

} // namespace tavimo
