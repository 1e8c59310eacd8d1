#pragma once

#include "ui/components/themed_widget.h"

class QHBoxLayout;

namespace tavimo {

// The kit's app bar: an optional leading control, the title and trailing actions on the
// theme's app bar fill, toolbar height and title style, with the template's bottom line.
class AppBar : public ThemedWidget
{
    Q_OBJECT
public:
    explicit AppBar(QString title = {}, QWidget *parent = nullptr);

    QString title() const { return m_title; }
    void setTitle(QString title);
    void setLeading(QWidget *leading);
    void addAction(QWidget *action);
    // Centres the title on the bar (kept clear of the leading control and the actions).
    void setCenterTitle(bool centre);
    bool centerTitle() const { return m_centerTitle; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_title;
    QHBoxLayout *m_layout;
    QWidget *m_leading = nullptr;
    int m_titleStretchIndex = 0;
    bool m_centerTitle = false;
};

} // namespace tavimo
