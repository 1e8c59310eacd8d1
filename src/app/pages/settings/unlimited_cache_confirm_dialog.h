#pragma once

#include <QDialog>

class QPushButton;
class QTimer;

namespace tavimo {

// Asks before the unlimited stream cache is switched on; "确定" unlocks after a 3-second
// countdown, restarted each time the dialog is made. A click outside does not close it.
class UnlimitedCacheConfirmDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int countdownSeconds = 3;

    explicit UnlimitedCacheConfirmDialog(QWidget *parent);

    int secondsLeft() const { return m_secondsLeft; }
    QPushButton *confirmButton() const { return m_confirm; }
    // One second of the countdown; the timer calls it, tests call it directly.
    void tick();

private:
    void render();

    int m_secondsLeft = countdownSeconds;
    QPushButton *m_confirm;
    QTimer *m_timer;
};

} // namespace tavimo
