#pragma once

#include <QAbstractButton>

class QLabel;

namespace tavimo {

// The server page's way into local playback: a card row in the template's card look with a
// folder icon, a title, a subtitle and a chevron. A click anywhere on it is the tap.
class LocalEntryCard : public QAbstractButton
{
    Q_OBJECT
public:
    static constexpr QStringView title = u"本地播放";
    static constexpr QStringView subtitle = u"无需登录，直接播放本地文件";

    explicit LocalEntryCard(QWidget *parent = nullptr);

    QLabel *titleLabel() const { return m_title; }
    QLabel *subtitleLabel() const { return m_subtitle; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // The labels' colours follow the theme in force.
    void applyTheme();

    QLabel *m_icon;
    QLabel *m_title;
    QLabel *m_subtitle;
    QLabel *m_chevron;
};

} // namespace tavimo
