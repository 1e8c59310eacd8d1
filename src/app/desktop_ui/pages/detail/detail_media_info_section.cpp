/*
 * Lays out a header line and a grid of media info cards and paints the cards by hand. The
 * constructor turns the source, audio and subtitle data into card records once and makes a view
 * for each. heightForWidth and resizeEvent then derive columns and cell size from the same grid
 * width, so their arithmetic has to stay identical. Cells have a fixed shape, so a card with many
 * rows is cut off and doesn't grow.
 */
#include "app/desktop_ui/pages/detail/detail_media_info_section.h"

#include "app/desktop_ui/pages/detail/detail_glyph.h"
#include "app/desktop_ui/pages/detail/episode_detail_colors.h"

#include <QLabel>
#include <QPainter>

namespace tavimo {

namespace {

constexpr int infoPad = 24;
constexpr int infoGap = 14;
constexpr double cellRatio = 1.2; // width to height

DetailGlyph glyphOf(detail_text::MediaInfoCard::Icon icon)
{
    switch (icon) {
    case detail_text::MediaInfoCard::Icon::video: return DetailGlyph::videoCamera;
    case detail_text::MediaInfoCard::Icon::audio: return DetailGlyph::audioTrack;
    case detail_text::MediaInfoCard::Icon::subtitle: return DetailGlyph::subtitles;
    case detail_text::MediaInfoCard::Icon::subtitleOff: return DetailGlyph::subtitlesOff;
    }
    // Reached only by a value outside the cases above. Leaving out a default lets the compiler
    // warn when a new icon isn't handled.
    return DetailGlyph::subtitles;
}

// One card: icon and title, a divider, then label and value rows cut off at the cell's bottom.
class MediaInfoCardView : public QWidget
{
public:
    MediaInfoCardView(detail_text::MediaInfoCard card, QWidget *parent) : QWidget(parent), m_card(std::move(card))
    {
        setObjectName(u"detailMediaInfoCard"_qs);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const EpisodeDetailColors &c = EpisodeDetailColors::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setClipRect(rect());
        p.setPen(QPen(c.border, 1));
        p.setBrush(c.surface);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
        paintDetailGlyph(p, glyphOf(m_card.icon), QRectF(16, 16, 20, 20), c.textSecondary);
        QFont bold = font();
        bold.setBold(true);
        p.setFont(bold);
        p.setPen(c.textPrimary);
        // The text starts 8 after the 20 wide glyph at 16 and stops 16 before the right edge. Its
        // box is centred on y = 26, as the glyph is.
        p.drawText(QRectF(44, 12, width() - 60, 28), Qt::AlignVCenter | Qt::AlignLeft, m_card.title);
        p.setPen(QPen(c.border, 1));
        p.drawLine(QPointF(16, 48.5), QPointF(width() - 16, 48.5));
        p.setFont(font());
        const QFontMetrics fm(font());
        // Labels get 96, or half the inner width in a small card: a card 300 wide keeps 96 and
        // gives the value 164, one 200 wide has 84 for each label.
        const int labelWidth = std::min(96, (width() - 32) / 2);
        double y = 58;
        for (const auto &[label, value] : m_card.rows) {
            // The height of 10000 is just for measuring, so that wrapped text isn't limited; the
            // row is drawn with the height found.
            const QRectF valueBox(16 + labelWidth + 8, y, width() - 32 - labelWidth - 8, 10000);
            const QRect needed = fm.boundingRect(valueBox.toRect(), Qt::TextWordWrap, value);
            // An empty value still takes one line, so its label doesn't run into the next row.
            const double rowHeight = std::max<double>(fm.lineSpacing(), needed.height());
            // Rows that start below the card are skipped; one that starts inside and runs over is
            // cut by the clip.
            if (y > height())
                break;
            p.setPen(c.textMuted);
            p.drawText(QRectF(16, y, labelWidth, fm.lineSpacing()), Qt::AlignLeft | Qt::AlignTop,
                       fm.elidedText(label, Qt::ElideRight, labelWidth));
            p.setPen(c.textSecondary);
            p.drawText(QRectF(valueBox.x(), y, valueBox.width(), rowHeight), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                       value);
            // With a line of 16 and a value wrapped to 32, the next row starts at 58 + 32 + 8 =
            // 98.
            y += rowHeight + 8;
        }
    }

private:
    detail_text::MediaInfoCard m_card;
};

} // namespace

DetailMediaInfoSection::DetailMediaInfoSection(const MediaItem &item, const std::optional<QJsonObject> &source,
                                               const std::optional<QJsonObject> &audio,
                                               const QList<QJsonObject> &subtitleStreams, DesktopUiLanguage language,
                                               QWidget *parent)
    : DetailSectionSurface(Fill::plain, parent), m_header(new QLabel(this)),
      m_cards(detail_text::mediaInfoCards(source, audio, subtitleStreams, language))
{
    setObjectName(u"detailMediaInfo"_qs);
    m_header->setObjectName(u"detailMediaInfoHeader"_qs);
    m_header->setTextFormat(Qt::PlainText);
    m_header->setText(detail_text::mediaInfoHeader(item, source, language));
    QFont small = font();
    small.setPointSizeF(font().pointSizeF() * 0.92);
    m_header->setFont(small);
    QPalette pal = m_header->palette();
    pal.setColor(QPalette::WindowText, EpisodeDetailColors::of(parent ? parent : this).textSecondary);
    m_header->setPalette(pal);
    for (const detail_text::MediaInfoCard &card : m_cards)
        m_cardViews.append(new MediaInfoCardView(card, this));
}

QString DetailMediaInfoSection::headerText() const { return m_header->text(); }

// Rows are rounded up. With a grid of 1000 and 3 columns a cell is (1000 - 28) / 3 = 324 wide and
// 324 / 1.2 = 270 high; 5 cards need (5 + 2) / 3 = 2 rows, so the grid takes 2 * 270 + 14 = 554.
// The column count must be at least 1, as it is a divisor.
int DetailMediaInfoSection::heightForWidth(int width) const
{
    const int grid = gridWidth(width);
    const int columns = detail_text::mediaInfoColumns(grid);
    const double cellWidth = (grid - infoGap * (columns - 1)) / double(columns);
    const int rows = (int(m_cardViews.size()) + columns - 1) / columns;
    const int cellHeight = int(cellWidth / cellRatio);
    return infoPad + m_header->sizeHint().height() + 16 + rows * cellHeight + (rows - 1) * infoGap + infoPad;
}

void DetailMediaInfoSection::resizeEvent(QResizeEvent *)
{
    const int grid = gridWidth(width());
    const int columns = detail_text::mediaInfoColumns(grid);
    const double cellWidth = (grid - infoGap * (columns - 1)) / double(columns);
    const int cellHeight = int(cellWidth / cellRatio);
    m_header->setGeometry(infoPad, infoPad, grid, m_header->sizeHint().height());
    const int top = infoPad + m_header->sizeHint().height() + 16;
    for (int i = 0; i < m_cardViews.size(); ++i) {
        // Fills row by row: with 3 columns, card 4 lands in row 1, column 1. The cell width stays
        // a double until the end, so rounding doesn't add up across the columns.
        const int row = i / columns, col = i % columns;
        m_cardViews[i]->setGeometry(QRect(int(infoPad + col * (cellWidth + infoGap)), top + row * (cellHeight + infoGap),
                                          int(cellWidth), cellHeight));
    }
    // Asks the parent's layout to measure again if the height given doesn't suit this width.
    if (heightForWidth(width()) != height())
        updateGeometry();
}

} // namespace tavimo
