/*
 * Lays out the bar and the padded body shared by the grid pages, and carries a card's tap to the
 * page's open hook. A subclass builds its content, hands it over through setBody and starts its
 * cards from itemCard, which ties the tap to openItem. Opening an item runs the hook and then pops
 * the page through the enclosing navigator. Icons are painted in the theme's text colour, which
 * depends on where the page stands, so they are drawn again when shown.
 */
#include "app/desktop_ui/pages/desktop_grid_page_frame.h"

#include "app/desktop_ui/panels/desktop_glyph.h"
#include "ui/components/app_bar.h"
#include "ui/desktop_theme_extension.h"
#include "ui/inherited_scope.h"
#include "ui/navigator.h"

#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavimo {

namespace {
QIcon glyphIcon(DesktopGlyph glyph, const QColor &color)
{
    // The 36 px glyph has 6 px clear on each side of a 48 px pixmap; at the buttons' icon size of
    // 22 px it comes out about 16.5 px wide.
    QPixmap pm(48, 48);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    paintDesktopGlyph(p, glyph, QRectF(6, 6, 36, 36), color);
    p.end();
    QIcon icon(pm);
    return icon;
}
} // namespace

DesktopGridPageFrame::DesktopGridPageFrame(const QString &title, std::function<void(const MediaItem &)> openItem,
                                           QWidget *parent)
    : QWidget(parent), m_openItem(std::move(openItem))
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_bar = new AppBar(title);
    m_back = new QToolButton;
    m_back->setObjectName(u"desktopPageBack"_qs);
    m_back->setAutoRaise(true);
    m_back->setToolTip(u"Back"_qs);
    m_back->setIconSize(QSize(22, 22));
    connect(m_back, &QToolButton::clicked, this, [this] {
        // A page outside a navigator has nothing to pop, and the click does nothing.
        if (Navigator *nav = navigator())
            nav->maybePop();
    });
    m_bar->setLeading(m_back);
    outer->addWidget(m_bar);
    auto *bodyHost = new QWidget;
    m_bodyLayout = new QVBoxLayout(bodyHost);
    m_bodyLayout->setContentsMargins(16, 16, 16, 16);
    outer->addWidget(bodyHost, 1);
}

namespace {

// The refresh icon takes the text colour of the theme it stands in once it is shown and again
// after a theme change, not the one of wherever the page was while it was being built.
class RefreshIconInk : public QObject
{
public:
    using QObject::QObject;

protected:
    // Installed on the refresh button alone, which makes the cast valid. It returns false so that
    // the button still handles the event itself.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show || event->type() == InheritedScope::changeEventType()) {
            auto *button = static_cast<QToolButton *>(watched);
            button->setIcon(glyphIcon(DesktopGlyph::refresh, DesktopThemeExtension::of(button).textPrimary));
        }
        return false;
    }
};

} // namespace

QToolButton *DesktopGridPageFrame::addRefreshButton(const QString &tooltip)
{
    auto *button = new QToolButton;
    button->setObjectName(u"desktopPageRefresh"_qs);
    button->setAutoRaise(true);
    button->setToolTip(tooltip);
    button->setIconSize(QSize(22, 22));
    // A first icon in the colour found now; the filter repaints it once the button is shown.
    button->setIcon(glyphIcon(DesktopGlyph::refresh, DesktopThemeExtension::of(this).textPrimary));
    // The button owns the filter, so both go together.
    button->installEventFilter(new RefreshIconInk(button));
    m_bar->addAction(button);
    return button;
}

// Takes ownership of the body through the layout. Pass a new widget each time: handing in the
// current one again would schedule it for deletion.
void DesktopGridPageFrame::setBody(QWidget *body)
{
    if (m_body) {
        m_bodyLayout->removeWidget(m_body);
        // Deleted later because the call can come from inside the old body, as when a click on its
        // retry button leads to a rebuild.
        m_body->deleteLater();
    }
    m_body = body;
    m_bodyLayout->addWidget(body);
}

Navigator *DesktopGridPageFrame::navigator() const
{
    // Looked up from the parent at each use, so the result follows the page when it is moved; null
    // when there is no navigator around it.
    return enclosingNavigator(parentWidget());
}

void DesktopGridPageFrame::close()
{
    if (Navigator *nav = navigator())
        nav->maybePop();
}

void DesktopGridPageFrame::openItem(const MediaItem &item)
{
    // The hook may take this page away; a copy outlives it.
    QPointer<DesktopGridPageFrame> self(this);
    if (const auto open = m_openItem)
        open(item);
    if (self)
        close();
}

// Fills in only the item, the access and the tap; the caller sets size, texts and further actions.
// The tap holds a copy of the item and does nothing once the page has gone.
DesktopMediaCardInputs DesktopGridPageFrame::itemCard(QPointer<DesktopGridPageFrame> page, const MediaItem &item,
                                                     const std::optional<ServerAccess> &access)
{
    DesktopMediaCardInputs c;
    c.item = item;
    c.access = access;
    c.onTap = [page, item] {
        if (page)
            page->openItem(item);
    };
    return c;
}

void DesktopGridPageFrame::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), DesktopThemeExtension::of(this).background);
}

void DesktopGridPageFrame::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The back button has no icon until the page is first shown, when the theme around it can be
    // read.
    m_back->setIcon(glyphIcon(DesktopGlyph::back, DesktopThemeExtension::of(this).textPrimary));
}

} // namespace tavimo
