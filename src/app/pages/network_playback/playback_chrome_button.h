#pragma once

#include <QAbstractButton>

namespace tavimo {

// A rounded chip or round transport button of the desktop playback chrome; tinted when active,
// light on dark or dark on light following the theme. It never takes the keyboard focus, so the
// page's shortcuts keep working after a click.
class PlaybackChromeButton : public QAbstractButton
{
    Q_OBJECT
public:
    enum class Shape { Chip, Round, Row };

    PlaybackChromeButton(Shape shape, const QString &text, QWidget *parent = nullptr);

    void setActive(bool active);
    bool active() const { return m_active; }
    // Second, smaller line (rows only).
    void setDetail(const QString &detail);
    void setEmphasized(bool emphasized);
    void setRoundSize(int size);
    // Standing on a surface that is dark whatever the theme (a black pill over the picture): the
    // dark look, light ink, in either brightness.
    void setOnDarkSurface(bool onDark);
    // A glyph of the icon font, before the text of a chip or alone on a round button; drawn in
    // the ink of the moment, so it follows the theme.
    void setIconName(const QString &name);
    QString iconName() const { return m_iconName; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Shape m_shape;
    bool m_active = false;
    bool m_emphasized = false;
    bool m_onDark = false;
    int m_roundSize = 46;
    QString m_detail;
    QString m_iconName;
};

} // namespace tavimo
