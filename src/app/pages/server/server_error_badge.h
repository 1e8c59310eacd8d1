#pragma once

#include "ui/components/themed_widget.h"

namespace tavimo {

// "HTTP 401" on the error container, with the failure's text as its tooltip.
class ServerErrorBadge : public ThemedWidget
{
    Q_OBJECT
public:
    ServerErrorBadge(int code, const QString &message, QWidget *parent = nullptr);
    QString text() const { return m_text; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont badgeFont() const;
    QString m_text;
};

} // namespace tavimo
