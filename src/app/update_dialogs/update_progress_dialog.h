#pragma once

#include <QDialog>
#include <QPointer>

class QLabel;
class QProgressBar;

namespace tavimo {

class UpdateProgressModel;

// "正在更新": the status, then a busy indicator while the size is unknown or a bar with its
// percentage. Escape and clicks elsewhere do not close it; the flow does.
class UpdateProgressDialog : public QDialog
{
    Q_OBJECT
public:
    explicit UpdateProgressDialog(UpdateProgressModel *model, QWidget *parent = nullptr);

    QString percentText() const;
    bool isBusy() const;
    void reject() override {}

private:
    void render();

    QPointer<UpdateProgressModel> m_model;
    QLabel *m_status;
    QProgressBar *m_bar;
    QLabel *m_percent;
};

} // namespace tavimo
