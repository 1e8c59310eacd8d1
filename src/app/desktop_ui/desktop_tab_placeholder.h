#pragma once

#include <QWidget>

namespace tavimo {

// Stands in for a page that is not built yet: its name, centred, in the theme's headline style.
class DesktopTabPlaceholder : public QWidget
{
    Q_OBJECT
public:
    explicit DesktopTabPlaceholder(QString text, QWidget *parent = nullptr);
    const QString &text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    QString m_text;
};

} // namespace tavimo
