#pragma once

#include "ui/components/backdrop_blur.h"
#include "ui/components/themed_widget.h"

namespace tavimo {

// Wraps a page's app bar; under a glass template and with blur requested, the app bar sits on
// a blur of what lies behind it, clipped to its rectangle.
class GlassAppBar : public ThemedWidget
{
    Q_OBJECT
public:
    GlassAppBar(QWidget *appBar, bool enableBlur, double blurSigma = BackdropBlur::defaultSigma,
                QWidget *parent = nullptr);

    QWidget *appBar() const { return m_appBar; }
    bool enableBlur() const { return m_enableBlur; }
    void setEnableBlur(bool enable);
    double blurSigma() const { return m_blurSigma; }
    // Whether a blur layer is drawn under the app bar with the current theme.
    bool blurActive() const;

    // The wrapped app bar's preferred size, so layouts reserve the same height.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *m_appBar;
    bool m_enableBlur;
    double m_blurSigma;
};

} // namespace tavimo
