#pragma once

#include <QWidget>

class QLabel;

namespace tavimo {

// The strip under the hero that shows a load failure: at most two lines, then an ellipsis.
class DetailErrorBanner : public QWidget
{
    Q_OBJECT
public:
    explicit DetailErrorBanner(const QString &message, QWidget *parent = nullptr);
    QString message() const { return m_message; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    QString m_message;
    QLabel *m_text;
};

} // namespace tavimo
