/*
 * Shows the person held by a PersonController and rebuilds its whole body each time the controller
 * signals a change. Control runs from the constructor, which sets up the fixed parts and starts
 * the load, through changed() to rebuild(), which puts in either a pending body or freshly built
 * content. The fixed parts, an app bar or a TV background with its shade, survive rebuilds.
 * Widgets in the body are therefore short-lived and hold no state worth keeping. Pressing a work
 * card goes back to the controller.
 */
#include "app/pages/detail/person_page.h"

#include "app/pages/detail/detail_page_bodies.h"
#include "app/pages/detail/detail_widgets.h"
#include "app/pages/detail/vertical_shade.h"
#include "app/tv/tv_directional_focus.h"
#include "app/tv/tv_focusable.h"
#include "core/guarded_task.h"
#include "state/app_state.h"
#include "ui/components/app_bar.h"
#include "ui/components/app_bar_button.h"
#include "ui/components/text_lines.h"
#include "ui/theme_scope.h"
#include "ui/ui_scale_scope.h"

#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tavimo {

namespace {

// Scales a size but keeps it within limits, then drops the fraction: a base of 164 with limits 120
// and 220 stays 164 at scale 1 and stops at 220 at scale 2.
int personScaled(double base, double scale, double low, double high)
{
    return int(std::clamp(base * scale, low, high));
}

// Text cut with an ellipsis after a number of lines at whatever width it gets.
class ClampedText : public QWidget
{
public:
    ClampedText(QString text, int maxLines, QColor colour) : m_text(std::move(text)), m_maxLines(maxLines), m_colour(colour)
    {
        setObjectName(u"biography"_qs);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    QString text() const { return m_text; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        // Uses the same line breaking and line spacing as paintEvent(), so the claimed height is
        // exactly what gets painted.
        return int(lines(width).size()) * fontMetrics().lineSpacing();
    }
    // The width of 400 is only a nominal one for the first layout pass; the real height follows in
    // resizeEvent().
    QSize sizeHint() const override { return {400, heightForWidth(400)}; }
    QSize minimumSizeHint() const override { return {100, fontMetrics().lineSpacing()}; }

protected:
    // Box layouts ask heightForWidth only of their direct items; claim the height the width needs.
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        const int needed = heightForWidth(width());
        // Changing the minimum height triggers a new layout and perhaps another resize. Setting it
        // only when it differs lets that settle.
        if (needed != minimumHeight())
            setMinimumHeight(needed);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setPen(m_colour);
        const QStringList lines = this->lines(width());
        const int step = fontMetrics().lineSpacing();
        for (int i = 0; i < lines.size(); ++i)
            p.drawText(QRect(0, i * step, width(), step), Qt::AlignLeft | Qt::AlignVCenter, lines[i]);
    }

private:
    // Paragraph by paragraph; a cut at a paragraph's end still shows the ellipsis.
    QStringList lines(int width) const
    {
        // With three lines allowed and paragraphs of two, one and one lines, the first leaves room
        // for one, the second fills it, and the third finds no room and only causes the ellipsis.
        QStringList out;
        const QStringList paragraphs = m_text.split(u'\n');
        for (qsizetype i = 0; i < paragraphs.size(); ++i) {
            const int room = m_maxLines - int(out.size());
            if (room <= 0) {
                // The ellipsis is added before eliding: a line with space left simply gains it,
                // while a full line is cut until it fits the width. A line that already ends in
                // one is left alone.
                if (!out.isEmpty() && !out.last().endsWith(u'…'))
                    out.last() = fontMetrics().elidedText(out.last() + u"…", Qt::ElideRight, width);
                break;
            }
            const QString paragraph = paragraphs[i].trimmed();
            // An empty paragraph still takes one blank line and counts towards the limit.
            out += paragraph.isEmpty() ? QStringList{QString()} : elidedLines(paragraph, font(), width, room);
        }
        return out;
    }

    QString m_text;
    int m_maxLines;
    QColor m_colour;
};

// The label has no parent yet; the layout it is added to gives it one.
QLabel *label(const QString &content, double pointSize, bool bold, const QColor &colour)
{
    auto *l = new QLabel(content);
    QFont font = l->font();
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    l->setFont(font);
    // HexArgb keeps the alpha in the style sheet; the default name() format would drop it and show
    // dimmed texts at full strength.
    l->setStyleSheet(u"color: %1; background: transparent;"_qs.arg(colour.name(QColor::HexArgb)));
    return l;
}

} // namespace

PersonPage::PersonPage(PersonPageArgs args, AppState &appState, DetailPageServices services, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"personPage"_qs);
    // As a child of the page the controller dies with it, even in the middle of a load, which its
    // own pointer checks allow for.
    m_controller = new PersonController(std::move(args), appState, std::move(services), this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Siblings stack in order of creation, so photo, shade and the later body lie on top of one
    // another in that order. Neither of the first two is in the layout, which leaves the body the
    // full page.
    if (m_controller->args().isTv) {
        // The photo fills the page behind the body; the gradient is painted over it.
        m_background = new DetailPicture(m_controller->photoUrl(), 0, 0, this);
        m_background->setObjectName(u"personBackground"_qs);
        // Black from the top at 82 %, 60 % and 76 %.
        m_shade = new VerticalShade({{0, QColor(0, 0, 0, 209)}, {0.5, QColor(0, 0, 0, 153)}, {1, QColor(0, 0, 0, 194)}},
                                    this);
        new TvDirectionalFocus(this);
    } else {
        m_appBar = new AppBar(m_controller->title());
        m_appBar->setLeading(appBarBackButton(this, u"返回"_qs, u"personBack"_qs));
        layout->addWidget(m_appBar);
    }
    // Connected before the load starts, because load() emits changed() before its first wait.
    connect(m_controller, &PersonController::changed, this, &PersonPage::rebuild);
    rebuild();
    startGuarded(m_controller->load());
}

void PersonPage::setArgs(PersonPageArgs args)
{
    m_controller->updateArgs(std::move(args));
    // updateArgs() loads only for another person or server; this call also shows a change that
    // needs no load, such as a new name.
    rebuild();
}

void PersonPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The layout doesn't manage these two, so they follow the page size by hand.
    if (m_background)
        m_background->setGeometry(rect());
    if (m_shade)
        m_shade->setGeometry(rect());
}

void PersonPage::rebuild()
{
    if (m_appBar)
        m_appBar->setTitle(m_controller->title());
    // The old body may still be handling an event that led here, so its deletion waits for the
    // event loop. Hiding it makes the layout give its space to the new body at once.
    if (m_body) {
        m_body->hide();
        m_body->deleteLater();
    }
    // Loading and error states get the first say; the content is built only when this returns
    // null.
    m_body = detail_view::pendingBody(this, m_controller->loading(), m_controller->error(), true);
    if (!m_body)
        m_body = buildContent();
    // The constructor installs a QVBoxLayout, which makes the cast valid; it is needed for the
    // stretch argument, which gives the body the height left by the app bar.
    static_cast<QVBoxLayout *>(layout())->addWidget(m_body, 1);
}

QWidget *PersonPage::buildContent()
{
    const bool tv = m_controller->args().isTv;
    const ColorScheme &scheme = ThemeScope::of(this).scheme;
    // TV text is white whatever the scheme, as it lies on a darkened photo. Elsewhere an unset
    // scheme colour falls back to the palette.
    QColor onSurface = tv ? QColor(Qt::white) : scheme.onSurface;
    if (!onSurface.isValid())
        onSurface = palette().color(QPalette::WindowText);
    const double s = uiScale(this);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(u"personBody"_qs);
    scroll->setFrameShape(QFrame::NoFrame);
    // Makes the content follow the viewport's width, so the biography wraps to the width it really
    // has and no horizontal scrolling is needed.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(u"QScrollArea { background: transparent; }"_qs);
    // Together with the transparent style this lets the TV photo show through the scroll area.
    scroll->viewport()->setAutoFillBackground(false);
    auto *outer = new QWidget;
    outer->setAttribute(Qt::WA_TranslucentBackground);
    auto *centre = new QHBoxLayout(outer);
    centre->setContentsMargins(personScaled(28, s, 18, 34), personScaled(22, s, 14, 28), personScaled(28, s, 18, 34),
                               personScaled(26, s, 16, 34));
    auto *list = new QWidget;
    // On wider windows the list stops growing and stays centred: 2000 pixels of room leave 200 on
    // either side.
    list->setMaximumWidth(1600);
    centre->addWidget(list, 1);
    auto *col = new QVBoxLayout(list);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    // Photo beside the title and the biography.
    auto *head = new QHBoxLayout;
    head->setSpacing(personScaled(18, s, 12, 24));
    const int photoWidth = personScaled(164, s, 120, 220);
    const QString photo = m_controller->photoUrl();
    auto *picture = new DetailPicture(photo.isEmpty() ? std::nullopt : std::optional<QString>(photo), 2.0 / 3.0, 14);
    picture->setObjectName(u"personPhoto"_qs);
    // Multiplying before dividing keeps the 2:3 shape in integers: 164 gives 246, whereas 3 / 2 on
    // its own would be 1.
    picture->setFixedSize(photoWidth, photoWidth * 3 / 2);
    head->addWidget(picture, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(10);
    QLabel *title = label(m_controller->title(), 20, true, onSurface);
    title->setObjectName(u"personTitle"_qs);
    title->setWordWrap(true);
    texts->addWidget(title);
    // There is no person before the first successful load, so the overview then reads as empty and
    // the biography is left out.
    const QString overview = m_controller->person() ? m_controller->person()->overview.trimmed() : QString();
    if (!overview.isEmpty()) {
        QColor dim = onSurface;
        dim.setAlphaF(0.82f);
        auto *bio = new ClampedText(overview, tv ? 10 : 16, dim);
        // Setting the font after construction is fine, because the text is measured anew whenever
        // a height is asked for.
        QFont font = bio->font();
        font.setPointSizeF(10.5);
        bio->setFont(font);
        texts->addWidget(bio);
    }
    // Keeps title and biography at the top when they are shorter than the photo.
    texts->addStretch(1);
    head->addLayout(texts, 1);
    col->addLayout(head);
    col->addSpacing(personScaled(22, s, 14, 28));

    QLabel *heading = label(u"相关作品"_qs, 14, true, onSurface);
    heading->setObjectName(u"worksHeading"_qs);
    col->addWidget(heading);
    col->addSpacing(10);
    const QList<MediaItem> &works = m_controller->works();
    if (works.isEmpty()) {
        QColor dim = onSurface;
        dim.setAlphaF(0.7f);
        QLabel *none = label(u"暂无作品"_qs, 11, false, dim);
        none->setObjectName(u"noWorks"_qs);
        col->addWidget(none);
    } else {
        // Must stay the same formula as the width in workCard(), since the row height derives from
        // it: 176 gives 299 plus 40, so 339, while 132 gives 224, is raised to 240 and ends at
        // 280.
        const int cardWidth = personScaled(176, s, 132, 220);
        // The card's focus padding and growth room come on top of the poster and its two lines.
        const int rowHeight = int(std::clamp(1.7 * cardWidth, 240.0, 420.0)) + 40;
        // Only the first card asks for the focus, so a rebuilt row has one starting point.
        QList<QWidget *> cards;
        for (int i = 0; i < works.size(); ++i)
            cards << workCard(works[i], i == 0, s);
        QWidget *row = detail_view::horizontalRow(cards, personScaled(14, s, 10, 18), rowHeight);
        row->setObjectName(u"worksRow"_qs);
        col->addWidget(row);
    }
    col->addStretch(1);
    // Done last, once the widget has its layout, as QScrollArea requires. The scroll area takes
    // ownership of it.
    scroll->setWidget(outer);
    return scroll;
}

QWidget *PersonPage::workCard(const MediaItem &work, bool first, double scale)
{
    const bool tv = m_controller->args().isTv;
    const ColorScheme &scheme = ThemeScope::of(this).scheme;
    QColor onSurface = tv ? QColor(Qt::white) : scheme.onSurface;
    if (!onSurface.isValid())
        onSurface = palette().color(QPalette::WindowText);
    const int width = personScaled(176, scale, 132, 220);

    auto *content = new QWidget;
    content->setFixedWidth(width);
    auto *cl = new QVBoxLayout(content);
    cl->setContentsMargins(0, 0, 0, 0);
    cl->setSpacing(4);
    const QString url = m_controller->posterUrl(work);
    auto *poster = new DetailPicture(url.isEmpty() ? std::nullopt : std::optional<QString>(url), 2.0 / 3.0, 12);
    poster->setFixedSize(width, width * 3 / 2);
    cl->addWidget(poster);
    // Created empty so that the name can be measured in the label's own font before it is cut to
    // the card width. The tool tip keeps the full name.
    QLabel *name = label(QString(), 10.5, true, onSurface);
    name->setObjectName(u"workName"_qs);
    name->setText(name->fontMetrics().elidedText(work.name, Qt::ElideRight, width));
    name->setToolTip(work.name);
    cl->addWidget(name);
    // A work without a year gets no second line; the stretch below takes up the space, so posters
    // stay aligned at the top.
    if (const QString year = PersonController::workYear(work); !year.isEmpty()) {
        QColor dim = onSurface;
        dim.setAlphaF(0.7f);
        QLabel *yearLabel = label(year, 9, false, dim);
        yearLabel->setObjectName(u"workYear"_qs);
        cl->addWidget(yearLabel);
    }
    cl->addStretch(1);

    // The scheme's primary colour marks the focused card, with a fixed green if it is unset. The
    // fill is a little stronger on dark schemes, and unfocused cards get a faint tint of the text
    // colour.
    QColor focusedFill = scheme.primary.isValid() ? scheme.primary : QColor(0x4c, 0xaf, 0x50);
    focusedFill.setAlphaF(scheme.isDark() ? 0.16f : 0.12f);
    QColor fill = onSurface;
    fill.setAlphaF(0.05f);
    TvFocusable::Options options;
    options.autofocus = first;
    options.enabled = true;
    options.padding = QMargins(6, 6, 6, 6);
    options.backgroundColor = fill;
    options.focusedBackgroundColor = focusedFill;
    // The callback holds a guarded pointer and its own copy of the work, so it depends neither on
    // the controller's lifetime nor on the works list, which a later load replaces.
    QPointer<PersonController> controller(m_controller);
    options.onPressed = [controller, work] {
        if (controller)
            startGuarded(controller->openWork(work));
    };
    auto *card = new TvFocusable(content, options);
    card->setObjectName(u"workCard"_qs);
    card->setProperty("itemId", work.id);
    return card;
}

} // namespace tavimo
