#pragma once

#include "ui/components/themed_widget.h"

#include <functional>

namespace tavimo {

// A text chip of the filter panel or a pill of the page's controls, drawn from the theme.
class OptionChip : public ThemedWidget
{
    Q_OBJECT
public:
    enum class Kind { chip, pill };

    OptionChip(QString text, bool selected, std::function<void()> onTap, Kind kind = Kind::chip,
               QWidget *parent = nullptr);

    QString text() const { return m_text; }
    bool selected() const { return m_selected; }
    void setEnabledLook(bool enabled);
    // An icon of the icon font before the text, in the text's colour.
    void setIcon(QStringView name);
    // Runs the chip's action, as a click does.
    void tap();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QFont textFont() const;

    QString m_text;
    QString m_icon;
    bool m_selected;
    std::function<void()> m_onTap;
    Kind m_kind;
};

} // namespace tavimo
