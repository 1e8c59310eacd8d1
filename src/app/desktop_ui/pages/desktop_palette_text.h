#pragma once

#include <QWidget>

namespace tavimo {

// A line of text in a colour of the desktop palette, looked up when painted so it follows the
// theme; elided to the width, or wrapped to at most maxLines.
class DesktopPaletteText : public QWidget
{
    Q_OBJECT
public:
    enum class Role { primary, muted, secondary };

    DesktopPaletteText(QString text, int pixelSize, Role role = Role::primary, bool bold = false,
                       Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter, int maxLines = 1,
                       QWidget *parent = nullptr);
    const QString &text() const { return m_text; }
    void setText(QString text);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return m_maxLines > 1; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont textFont() const;

    QString m_text;
    int m_pixelSize;
    Role m_role;
    bool m_bold;
    Qt::Alignment m_align;
    int m_maxLines;
};

} // namespace tavimo
