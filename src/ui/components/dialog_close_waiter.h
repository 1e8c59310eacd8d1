#pragma once

#include <QObject>

class QDialog;

namespace tavimo {

// Announces once that a dialog closed, with its result, or that it was destroyed before it
// closed (Rejected). It lives with the awaiting code, not with the dialog, so a signal queued to
// it still arrives when the dialog is gone.
class DialogCloseWaiter : public QObject
{
    Q_OBJECT
public:
    explicit DialogCloseWaiter(QDialog *dialog);

signals:
    void closed(int result);

private:
    void finish(int result);

    bool m_finished = false;
};

} // namespace tavimo
