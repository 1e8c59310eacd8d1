#pragma once

#include <QPushButton>

#include <optional>

class QVariantAnimation;

namespace tavimo {

// The fully rounded action button of the detail pages: the icon (a name of the icon font) and a
// bold label in white on green (primary) or on black at 34 % with a white hairline; its text is
// the label. When a rebuilt page gives a button
// new content, the old content fades and scales out as the new one fades and scales in (160 ms),
// and a change of the fill runs over 180 ms.
class DetailActionButton : public QPushButton
{
    Q_OBJECT
public:
    static constexpr int switchMs = 160;
    static constexpr int decorationMs = 180;

    DetailActionButton(QString icon, QString label, bool primary, QWidget *parent = nullptr);

    // "icon|label|primary": a change of it is what switches the content.
    QString contentKey() const;
    bool primary() const { return m_primary; }
    // Runs the switch from the content this button's predecessor showed.
    void switchFrom(const QString &previousKey);
    // The content key the last switch started from; empty when the content never switched.
    const QString &switchedFrom() const { return m_switchedFrom; }
    const QVariantAnimation *switchAnimation() const { return m_switch; }
    const QVariantAnimation *decorationAnimation() const { return m_decoration; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Content
    {
        QString icon;
        QString label;
    };
    void paintContent(QPainter &p, const Content &content, double opacity, double scale) const;
    int contentWidth(const Content &content) const;

    Content m_content;
    std::optional<Content> m_previous;
    bool m_primary;
    bool m_previousPrimary;
    QString m_switchedFrom;
    QVariantAnimation *m_switch;
    QVariantAnimation *m_decoration;
};

} // namespace tavimo
