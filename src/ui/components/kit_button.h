#pragma once

#include "ui/components/kit_button_look.h"

#include <QPushButton>

namespace tavimo {

// The kit's text button in the kit's look (KitButtonLook), in the colours of the theme in force
// (read at paint time, so that it follows a theme change at once). A button standing on a surface
// that is dark whatever the theme (over the video) takes the dark colours of the same template.
class KitButton : public QPushButton
{
    Q_OBJECT
public:
    using Kind = KitButtonLook::Kind;

    explicit KitButton(const QString &text, Kind kind = Kind::Filled, QWidget *parent = nullptr);

    Kind kind() const { return m_kind; }
    void setOnDarkSurface(bool onDark);
    // A glyph of the icon font before the label, in the label's colour; empty for none.
    void setIconName(const QString &name);
    QString iconName() const { return m_iconName; }
    // The fill and the label's colour as painted now (the fill is transparent when outlined).
    QColor fillColor() const;
    QColor labelColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    KitButtonLook look() const;

    Kind m_kind;
    bool m_onDark = false;
    QString m_iconName;
};

} // namespace tavimo
