#pragma once

#include <QWidget>

namespace tavimo {

class DesktopChromeController;

// The layer that shows the gesture toast over the picture while the chrome has one; the pointer
// passes it.
class GestureToastLayer : public QWidget
{
    Q_OBJECT
public:
    GestureToastLayer(DesktopChromeController &chrome, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    DesktopChromeController &m_chrome;
};

} // namespace tavimo
