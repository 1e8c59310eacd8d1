#pragma once

#include <QWidget>

namespace tavimo {

// A kit widget that reads the current theme when it paints and repaints when the theme of
// its scope is replaced.
class ThemedWidget : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    bool event(QEvent *event) override;
    // Called after the scope's theme changed; repaints and re-measures by default.
    virtual void themeChanged();
};

} // namespace tavimo
