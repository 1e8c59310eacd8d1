#include "app/desktop_ui/workspace/desktop_section_views.h"

#include "app/desktop_ui/view_models/desktop_detail_view_model.h"
#include "ui/desktop_theme_extension.h"
#include "ui/theme_scope.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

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

protected:
    void paintEvent(QPaintEvent *) override
    {
        const DesktopThemeExtension &palette = DesktopThemeExtension::of(this);
        const AppTheme &theme = ThemeScope::of(this);
        QPainter p(this);
        QFont big = theme.font(theme.text.headlineSmall);
        big.setWeight(QFont::Bold);
        const QFontMetricsF fm(big);
        const double mid = height() / 2.0;
        p.setFont(big);
        p.setPen(palette.textPrimary);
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
    auto *text = new PaletteText(std::move(title), std::move(subtitle), this);
    text->setMinimumHeight(240);
    setWidget(text);
    widget()->setAutoFillBackground(false);
}

DesktopDetailSectionView::DesktopDetailSectionView(std::shared_ptr<DesktopDetailViewModel> viewModel,
                                                   QString playLabel, std::function<void()> onPlay, QWidget *parent)
    : QWidget(parent), m_viewModel(std::move(viewModel))
{
    setObjectName(u"section:detail"_qs);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(48, 40, 48, 40);
    layout->addStretch(1);
    auto *play = new QPushButton(playLabel, this);
    play->setObjectName(u"detailPlay"_qs);
    play->setCursor(Qt::PointingHandCursor);
    connect(play, &QPushButton::clicked, this, [onPlay] {
        if (onPlay)
            onPlay();
    });
    layout->addWidget(play, 0, Qt::AlignLeft);
    connect(m_viewModel.get(), &DesktopDetailViewModel::changed, this, qOverload<>(&QWidget::update));
}

void DesktopDetailSectionView::paintEvent(QPaintEvent *)
{
    // A released model notifies nobody; what it held last is still valid to draw.
    const DesktopThemeExtension &palette = DesktopThemeExtension::of(this);
    const AppTheme &theme = ThemeScope::of(this);
    const MediaItem &item = m_viewModel->detail();
    QPainter p(this);
    QFont title = theme.font(theme.text.headlineMedium);
    title.setWeight(QFont::Bold);
    p.setFont(title);
    p.setPen(palette.textPrimary);
    const QRectF titleRect(48, 40, width() - 96, QFontMetricsF(title).height() * 1.3);
    p.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(title).elidedText(item.name, Qt::ElideRight, titleRect.width()));
    QStringList facts;
    if (!item.type.isEmpty())
        facts << item.type;
    if (item.productionYear)
        facts << QString::number(*item.productionYear);
    if (!m_viewModel->error().isEmpty())
        facts << m_viewModel->error();
    p.setFont(theme.font(theme.text.bodyMedium));
    p.setPen(palette.textMuted);
    p.drawText(QRectF(48, titleRect.bottom() + 4, width() - 96, 24), Qt::AlignLeft | Qt::AlignVCenter,
               facts.join(u"  ·  "_qs));
    p.setPen(palette.textPrimary);
    p.drawText(QRectF(48, titleRect.bottom() + 40, std::min(720.0, width() - 96.0), height() - titleRect.bottom() - 120),
               Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, item.overview);
}

} // namespace tavimo
