/*
 * Paints a section's title and subtitle inside a frameless scroll area that resizes its content
 * with itself. The scroll area keeps its own copy of the title to detect a change and to name
 * itself, and hands the text to the inner widget that draws it.
 */
#include "app/desktop_ui/workspace/desktop_section_views.h"

#include "ui/desktop_theme_extension.h"
#include "ui/theme_scope.h"

#include <QLabel>
#include <QPainter>

namespace tavimo {

namespace {
// A text drawn in the palette's colours at paint time.
class PaletteText : public QWidget
{
public:
    PaletteText(QString title, QString subtitle, QWidget *parent)
        : QWidget(parent), m_title(std::move(title)), m_subtitle(std::move(subtitle))
    {
    }

    void setTitle(QString title)
    {
        m_title = std::move(title);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Colours and fonts are looked up at each paint and not stored, so a repaint is enough to
        // show another theme.
        const DesktopThemeExtension &palette = DesktopThemeExtension::of(this);
        const AppTheme &theme = ThemeScope::of(this);
        QPainter p(this);
        QFont big = theme.font(theme.text.headlineSmall);
        big.setWeight(QFont::Bold);
        const QFontMetricsF fm(big);
        const double mid = height() / 2.0;
        p.setFont(big);
        p.setPen(palette.textPrimary);
        // The title's box ends at the middle and the subtitle starts 6 pixels below it: at height
        // 240 they meet around 120, the subtitle box running from 126 to 174.
        p.drawText(QRectF(24, mid - fm.height(), width() - 48, fm.height()), Qt::AlignCenter, m_title);
        p.setFont(theme.font(theme.text.bodyMedium));
        p.setPen(palette.textMuted);
        p.drawText(QRectF(24, mid + 6, width() - 48, 48), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                   m_subtitle);
    }

private:
    QString m_title, m_subtitle;
};
} // namespace

DesktopSectionPlaceholder::DesktopSectionPlaceholder(QString title, QString subtitle, QWidget *parent)
    : QScrollArea(parent), m_title(title)
{
    setObjectName(u"section:"_qs + title);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    // The title is moved only here, after m_title and the object name have taken their copies.
    auto *text = new PaletteText(std::move(title), std::move(subtitle), this);
    text->setMinimumHeight(240);
    m_text = text;
    setWidget(text);
    // This has to follow setWidget, which turns the widget's background filling on.
    widget()->setAutoFillBackground(false);
}

void DesktopSectionPlaceholder::setTitle(const QString &title)
{
    if (title == m_title)
        return;
    m_title = title;
    setObjectName(u"section:"_qs + title);
    // The cast holds because the constructor sets m_text to a PaletteText.
    static_cast<PaletteText *>(m_text)->setTitle(title);
}

} // namespace tavimo
