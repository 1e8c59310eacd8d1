#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace tavimo {

// The overview: three lines and an ellipsis while collapsed; a "More" toggle follows a text
// longer than 90 characters.
class DetailOverviewText : public QWidget
{
    Q_OBJECT
public:
    DetailOverviewText(QString text, QString moreText, QString collapseText, QWidget *parent = nullptr);
    bool expanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    bool hasToggle() const;
    QString shownText() const;
    QPushButton *toggle() const { return m_toggle; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    QString visibleText(int width) const;

    QString m_text;
    QString m_moreText;
    QString m_collapseText;
    bool m_expanded = false;
    QLabel *m_label;
    QPushButton *m_toggle;
};

} // namespace tavimo
