#pragma once

#include "app/desktop_ui/panels/desktop_background_source.h"
#include "ui/components/cover_picture.h"

#include <QColor>
#include <QImage>
#include <QWidget>

namespace tavimo {

class AppState;

// The background of every desktop screen: the base colour and, when the user chose one, a
// picture from the network (covering the area) or from a file (centred, never enlarged), at
// the user's opacity and blur.
class DesktopUnifiedBackground : public QWidget
{
    Q_OBJECT
public:
    static constexpr double maxBlurSigma = 30;

    DesktopUnifiedBackground(AppState &appState, QColor baseColor, QWidget *parent = nullptr);

    void setBaseColor(QColor color);
    // Reads the three settings again.
    void refresh();

    const DesktopBackgroundSource &source() const { return m_source; }
    double opacity() const { return m_opacity; }
    double blurSigma() const { return m_blur; }
    // The picture as it is drawn, before opacity and blur; null while there is none.
    QImage picture() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    const QImage &composed();

    AppState &m_appState;
    QColor m_baseColor;
    DesktopBackgroundSource m_source;
    double m_opacity = 1;
    double m_blur = 0;
    CoverPicture m_network;
    QImage m_file;
    // The picture placed, faded and blurred for the current size, redrawn only on change.
    QImage m_composed;
    qint64 m_composedKey = -1;
};

} // namespace tavimo
