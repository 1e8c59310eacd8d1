#pragma once

#include "ui/components/themed_widget.h"

namespace tavimo {

// A short text over a poster, such as the item type.
class MediaLabelBadge : public ThemedWidget
{
    Q_OBJECT
public:
    explicit MediaLabelBadge(QString text, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(QString text);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
};

} // namespace tavimo
