/*
 * Shows the list of servers as hand-painted rows in a scroll area, over a dithered panel fill with
 * the page blurred behind it. setServers is the way in: it discards the old rows and builds new
 * ones, whose callbacks carry the server's id. A tap on a row goes to the select callback, while
 * the row's menu button opens a popup and passes the chosen entry, with the id, to the action
 * callback. Whether a row is selected is fixed when it is built, so a new active server means new
 * rows; colours and fonts are looked up at each paint.
 */
#include "app/desktop_ui/panels/desktop_sidebar.h"

#include "app/desktop_ui/panels/desktop_glyph.h"
#include "ui/components/dithered_image.h"
#include "ui/components/backdrop_blur.h"
#include "ui/components/box_decoration.h"
#include "ui/desktop_theme_extension.h"
#include "ui/inherited_scope.h"
#include "ui/kit_popup_theme.h"
#include "ui/theme_scope.h"

#include <QAbstractButton>
#include <QGraphicsOpacityEffect>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <optional>

namespace tavimo {

namespace {

constexpr double rowRadius = 12;
constexpr double avatarSize = 34;
constexpr double menuButtonSize = 28;
constexpr QRgb deleteInk = 0xFFFF9A9A;

DesktopGlyph typeGlyph(MediaServerType type)
{
    switch (type) {
    case MediaServerType::Emby: return DesktopGlyph::videoCollection;
    case MediaServerType::Jellyfin: return DesktopGlyph::gameController;
    case MediaServerType::Brolt: return DesktopGlyph::hd;
    case MediaServerType::Plex: return DesktopGlyph::playCircle;
    case MediaServerType::WebDav: return DesktopGlyph::sharedFolder;
    }
    // Reached for a value that is none of the enumerators, such as one cast from an integer.
    return DesktopGlyph::videoCollection;
}

DesktopGlyph actionGlyph(DesktopSidebarServerAction action)
{
    switch (action) {
    case DesktopSidebarServerAction::editIcon: return DesktopGlyph::image;
    case DesktopSidebarServerAction::editRemark: return DesktopGlyph::editNote;
    case DesktopSidebarServerAction::editPassword: return DesktopGlyph::lockReset;
    case DesktopSidebarServerAction::editRoute: return DesktopGlyph::forkRoute;
    case DesktopSidebarServerAction::deleteServer: return DesktopGlyph::remove;
    }
    return DesktopGlyph::image;
}

QIcon sidebarGlyphIcon(DesktopGlyph glyph, const QColor &color)
{
    // 36 device pixels at a ratio of 2 make an 18 by 18 drawing area. The ratio has to be set
    // before the painter opens, or the glyph would fill just a quarter of the pixmap.
    QPixmap pm(QSize(36, 36));
    pm.setDevicePixelRatio(2);
    // A new pixmap holds undefined pixels until it is filled.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paintDesktopGlyph(p, glyph, QRectF(0, 0, 18, 18), color);
    return QIcon(pm);
}

// The delete entry of the row menu: icon and label in the warning colour.
class MenuDangerRow : public QWidget
{
public:
    MenuDangerRow(QString label, QWidget *parent, std::function<void()> onChosen)
        : QWidget(parent), m_label(std::move(label)), m_onChosen(std::move(onChosen))
    {
        setMinimumHeight(48);
        setMouseTracking(true);
        // Repaints the row when the pointer enters or leaves, which the underMouse() fill in
        // paintEvent depends on.
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override
    {
        // The glyph takes 18 and the gap 10; of the other 32, 12 lie before the glyph, which
        // leaves 20 after the label.
        return QSize(fontMetrics().horizontalAdvance(m_label) + 18 + 10 + 32, 48);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The mask keeps the colour and lowers the alpha from 0xFF to 0x22, that is 34 of 255 or
        // about 13 percent.
        if (underMouse())
            p.fillRect(rect(), QColor::fromRgba(deleteInk & 0x22FFFFFF));
        const QColor ink = QColor::fromRgba(deleteInk);
        paintDesktopGlyph(p, DesktopGlyph::remove, QRectF(12, (height() - 18) / 2.0, 18, 18), ink);
        p.setPen(ink);
        p.drawText(QRectF(12 + 18 + 10, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, m_label);
    }
    // Called without a check for null, so the row must be given a function.
    void mouseReleaseEvent(QMouseEvent *) override { m_onChosen(); }

private:
    QString m_label;
    std::function<void()> m_onChosen;
};

// The row's "more" button: a round 28 px button with three dots that opens the action menu.
class SidebarServerMenuButton : public QAbstractButton
{
public:
    SidebarServerMenuButton(bool selected, std::function<void(DesktopSidebarServerAction)> onSelected,
                            QWidget *parent)
        : QAbstractButton(parent), m_selected(selected), m_onSelected(std::move(onSelected))
    {
        setToolTip(u"更多"_qs);
        setCursor(Qt::PointingHandCursor);
        // Reachable with Tab, but a click does not move the keyboard focus here.
        setFocusPolicy(Qt::TabFocus);
        setFixedSize(int(menuButtonSize), int(menuButtonSize));
        connect(this, &QAbstractButton::clicked, this, &SidebarServerMenuButton::openMenu);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const DesktopThemeExtension &palette = DesktopThemeExtension::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half pixel inset centres the 1 px outline on whole pixels, so it stays sharp and
        // inside the widget.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setBrush(QColor(255, 255, 255, int(255 * (m_selected ? 0.14 : 0.05))));
        p.setPen(QPen(desktopAlpha(palette.border, m_selected ? 0.72 : 0.44), 1));
        p.drawRoundedRect(r, menuButtonSize / 2, menuButtonSize / 2);
        const QColor ink = m_selected ? palette.textPrimary : desktopAlpha(palette.textMuted, 0.86);
        paintDesktopGlyph(p, DesktopGlyph::moreHorizontal, QRectF(5, 5, 18, 18), ink);
    }

private:
    // Runs the menu modally and reports the choice once it has closed. The choice can come back in
    // two ways: ordinary entries are returned by exec() and carry their action as a number, while
    // the delete row is a plain widget that triggers no action and leaves its result in chosenOwn.
    void openMenu()
    {
        QMenu menu(this);
        applyKitPopupTheme(&menu, this);
        const DesktopThemeExtension &palette = DesktopThemeExtension::of(this);
        std::optional<DesktopSidebarServerAction> chosenOwn;
        for (const auto &[action, label] : desktopSidebarMenuEntries()) {
            if (action != DesktopSidebarServerAction::deleteServer) {
                QAction *a = menu.addAction(sidebarGlyphIcon(actionGlyph(action), palette.textPrimary), label);
                a->setData(int(action));
                continue;
            }
            // The delete entry stands apart, in its own colour.
            menu.addSeparator();
            auto *entry = new QWidgetAction(&menu);
            // Holding references to locals works because exec() blocks until the menu closes, so
            // both outlive the row's use of them.
            auto *row = new MenuDangerRow(label, &menu, [&chosenOwn, &menu] {
                chosenOwn = DesktopSidebarServerAction::deleteServer;
                menu.close();
            });
            entry->setDefaultWidget(row);
            menu.addAction(entry);
        }
        // Opens with the menu's top left corner at the button's bottom left.
        QAction *chosen = menu.exec(mapToGlobal(QPoint(0, height())));
        if (!m_onSelected)
            return;
        // The delete row is looked at first, as closing the menu from it gives no chosen action.
        // Dismissing the menu leaves both empty, and nothing is reported.
        if (chosenOwn)
            m_onSelected(*chosenOwn);
        else if (chosen && chosen->data().isValid())
            m_onSelected(DesktopSidebarServerAction(chosen->data().toInt()));
    }

    bool m_selected;
    std::function<void(DesktopSidebarServerAction)> m_onSelected;
};

} // namespace

// The order here is the order in the menu. openMenu puts a separator in front of deleteServer, so
// an entry added after it would land below the delete row.
QList<std::pair<DesktopSidebarServerAction, QString>> desktopSidebarMenuEntries()
{
    using A = DesktopSidebarServerAction;
    return {{A::editIcon, u"修改图标"_qs},
            {A::editRemark, u"修改备注"_qs},
            {A::editPassword, u"修改密码"_qs},
            {A::editRoute, u"修改线路"_qs},
            {A::deleteServer, u"删除服务器"_qs}};
}

// ---- Row

DesktopSidebarItem::DesktopSidebarItem(DesktopSidebarServer server, bool selected, std::function<void()> onTap,
                                       std::function<void(DesktopSidebarServerAction)> onAction, QWidget *parent)
    : HoverEffectWrapper(rowRadius, std::move(onTap), parent), m_server(std::move(server)), m_selected(selected),
      m_icon(this)
{
    setObjectName(u"sidebarRow:"_qs + m_server.id);
    // Without an action callback there is no button, and paintContent gives its room to the texts.
    if (onAction)
        m_menuButton = new SidebarServerMenuButton(selected, std::move(onAction), this);
    // A missing, empty or blank address all end up the same: no picture is requested, and the
    // avatar shows a letter or glyph.
    const QString iconUrl = m_server.iconUrl.value_or(QString()).trimmed();
    if (!iconUrl.isEmpty())
        m_icon.setUrl(iconUrl);
    if (!m_server.enabled) {
        // A server whose last use failed is dimmed and still clickable.
        auto *dim = new QGraphicsOpacityEffect(this);
        // The effect covers the row's children too, so the menu button dims along with it; it
        // changes the painting, not the handling of clicks.
        dim->setOpacity(0.45);
        setGraphicsEffect(dim);
    }
}

// Gives the first character in upper case, so " home" becomes "H". The question mark also serves
// as a signal: paintContent draws the server type's glyph in its place, which happens as well for
// a name that begins with one.
QString DesktopSidebarItem::fallbackAvatarText(const QString &name)
{
    const QString trimmed = name.trimmed();
    return trimmed.isEmpty() ? u"?"_qs : trimmed.left(1).toUpper();
}

// The height comes to 66 px, which setServers uses as the row's minimum.
QSize DesktopSidebarItem::sizeHint() const { return QSize(240, 9 * 2 + 4 + 40 + 4); }

void DesktopSidebarItem::resizeEvent(QResizeEvent *event)
{
    HoverEffectWrapper::resizeEvent(event);
    // In a row 252 px wide and 66 px high the button lands at 210, 19. Its size and right margin
    // must agree with the room paintContent keeps free of text.
    if (m_menuButton)
        m_menuButton->move(width() - 2 - 12 - int(menuButtonSize), (height() - int(menuButtonSize)) / 2);
}

void DesktopSidebarItem::paintContent(QPainter &p, const QRectF &box)
{
    const DesktopThemeExtension &palette = DesktopThemeExtension::of(this);
    const AppTheme &theme = ThemeScope::of(this);
    // Box.
    const QRectF inner = box.adjusted(0.5, 0.5, -0.5, -0.5);
    p.setBrush(m_selected ? palette.controlSelected : QColor(255, 255, 255, int(255 * 0.02)));
    p.setPen(QPen(m_selected ? desktopAlpha(palette.accent, 0.42) : desktopAlpha(palette.border, 0.24), 1));
    p.drawRoundedRect(inner, rowRadius, rowRadius);

    // Avatar tile.
    const QRectF tile(box.left() + 12, box.center().y() - avatarSize / 2, avatarSize, avatarSize);
    QPainterPath tilePath;
    tilePath.addRoundedRect(tile, 9, 9);
    p.fillPath(tilePath, m_selected ? desktopAlpha(palette.accent, 0.16) : desktopAlpha(palette.surfaceRaised, 0.82));
    // While the picture is loading, or after it has failed, the letter or glyph is drawn.
    const bool hasPicture = m_icon.state() == CoverPicture::State::Loaded && !m_icon.image().isNull();
    if (hasPicture) {
        p.save();
        // Rounds the picture's corners. The surrounding save and restore keep the clip from
        // cutting off everything drawn after it.
        p.setClipPath(tilePath);
        QSizeF s = m_icon.image().size();
        // Fits the whole picture into the tile: 200 by 100 becomes 34 by 17, centred with 8.5 px
        // of the tile's fill above and below.
        s.scale(tile.size(), Qt::KeepAspectRatio);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(tile.center().x() - s.width() / 2, tile.center().y() - s.height() / 2, s.width(), s.height()),
                    m_icon.image());
        p.restore();
    } else {
        const QColor ink = m_selected ? palette.accent : palette.textMuted;
        const QString text = fallbackAvatarText(m_server.name);
        if (text == u"?") {
            paintDesktopGlyph(p, typeGlyph(m_server.serverType), QRectF(tile.center() - QPointF(9, 9), QSizeF(18, 18)),
                              ink);
        } else {
            QFont f = theme.font(theme.text.labelLarge);
            f.setWeight(QFont::Bold);
            p.setFont(f);
            p.setPen(ink);
            p.drawText(tile, Qt::AlignCenter, text);
        }
    }
    // The box's brush would otherwise fill the tile again and hide the picture.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(m_selected ? desktopAlpha(palette.accent, 0.5) : desktopAlpha(palette.border, 0.38), 1));
    p.drawPath(tilePath);

    // Name and subtitle.
    const double left = tile.right() + 10;
    // With a button, 46 px stay free at the right: 12 of margin, 28 for the button and 6 between
    // it and the text.
    const double right = box.right() - 12 - (m_menuButton ? menuButtonSize + 6 : 0);
    // A very narrow row gives an empty text area, not a negative width.
    const double w = std::max(0.0, right - left);
    QFont nameFont = theme.font(theme.text.bodyMedium);
    nameFont.setPixelSize(15);
    nameFont.setWeight(QFont::Weight(m_selected ? 700 : 600));
    QFont subFont = nameFont;
    subFont.setPixelSize(12); // 11.5 px, rounded to whole pixels for crisp CJK glyphs
    subFont.setWeight(QFont::Medium);
    const QFontMetricsF nfm(nameFont), sfm(subFont);
    // Both lines are centred as one block: with heights of 20 and 16 the total is 40, so the name
    // starts 20 px above the middle.
    const double total = nfm.height() + 4 + sfm.height();
    const double top = box.center().y() - total / 2;
    p.setFont(nameFont);
    p.setPen(m_selected ? palette.textPrimary : palette.textMuted);
    p.drawText(QRectF(left, top, w, nfm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               nfm.elidedText(m_server.name, Qt::ElideRight, w));
    p.setFont(subFont);
    p.setPen(m_selected ? desktopAlpha(palette.textPrimary, 0.72) : desktopAlpha(palette.textMuted, 0.74));
    p.drawText(QRectF(left, top + nfm.height() + 4, w, sfm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               sfm.elidedText(m_server.subtitle, Qt::ElideRight, w));
}

// ---- Panel

DesktopSidebar::DesktopSidebar(std::function<void(const QString &)> onSelect,
                               std::function<void(const QString &, DesktopSidebarServerAction)> onAction,
                               QWidget *parent)
    : QWidget(parent), m_onSelect(std::move(onSelect)), m_onAction(std::move(onAction))
{
    setObjectName(u"desktopSidebar"_qs);
    auto *layout = new QVBoxLayout(this);
    // 14 px on top, the heading's line, 8 px of space.
    layout->setContentsMargins(12, 14 + 20 + 8, 12, 12);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Lets the list widget follow the viewport's width, so rows stretch with the panel.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The panel's own fill shows through the list.
    QPalette clear = m_scroll->palette();
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base})
        clear.setColor(role, Qt::transparent);
    m_scroll->setPalette(clear);
    m_scroll->viewport()->setAutoFillBackground(false);
    // Created without a parent; setWidget below hands it to the scroll area. Its layout is in
    // place before that call, as QScrollArea requires.
    m_list = new QWidget;
    m_list->setAutoFillBackground(false);
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(8);
    m_scroll->setWidget(m_list);
    layout->addWidget(m_scroll);
}

void DesktopSidebar::setServers(const QList<DesktopSidebarServer> &servers, const std::optional<QString> &activeServerId)
{
    // Setting the same list again keeps the existing rows, with their loaded pictures and hover
    // state.
    if (servers == m_servers && activeServerId == m_activeServerId && (m_items.size() == servers.size()))
        return;
    m_servers = servers;
    m_activeServerId = activeServerId;
    // Deletion is put off to the event loop because this call can come out of a row's own tap or
    // menu callback, with that row still on the call stack.
    for (DesktopSidebarItem *item : std::as_const(m_items))
        item->deleteLater();
    m_items.clear();
    // takeAt hands over the layout item, which must be deleted here; that leaves the row widgets
    // alone and also removes the stretch added last time.
    while (QLayoutItem *li = m_listLayout->takeAt(0))
        delete li;
    for (const DesktopSidebarServer &s : servers) {
        const QString id = s.id;
        // With no active id no row is selected. The callbacks given to the row are set even when
        // the panel's own are empty, so each row has a menu button, and the check for null waits
        // until the click.
        auto *item = new DesktopSidebarItem(
            s, activeServerId && *activeServerId == id,
            [this, id] {
                if (m_onSelect)
                    m_onSelect(id);
            },
            [this, id](DesktopSidebarServerAction action) {
                if (m_onAction)
                    m_onAction(id, action);
            },
            m_list);
        // Keeps the layout from squeezing the rows, so a long list scrolls instead.
        item->setMinimumHeight(item->sizeHint().height());
        m_listLayout->addWidget(item);
        m_items.append(item);
    }
    // Takes up the spare height, so a few rows stay together at the top.
    m_listLayout->addStretch(1);
    // An empty list is hidden, and paintEvent writes its notice in that place.
    m_scroll->setVisible(!m_items.isEmpty());
    update();
}

// A change in the inherited theme needs no more than a repaint, since paintEvent compares the
// palette and renders the panel again if it differs.
bool DesktopSidebar::event(QEvent *event)
{
    if (event->type() == InheritedScope::changeEventType()) {
        update();
        return true;
    }
    return QWidget::event(event);
}

void DesktopSidebar::paintEvent(QPaintEvent *)
{
    const DesktopThemeExtension &palette = DesktopThemeExtension::of(this);
    const AppTheme &theme = ThemeScope::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal dpr = devicePixelRatioF();
    // The cached panel is good for one size in device pixels and one palette: 264 by 704 at a
    // ratio of 1.5 needs an image of 396 by 1056, so moving to a screen with another ratio also
    // renders it anew.
    if (m_panel.isNull() || m_panel.size() != (QSizeF(size()) * dpr).toSize() || m_panelPalette != palette) {
        // Dithered: the slight fade of the fill over the panel's height would band.
        m_panelPalette = palette;
        // Passed as not opaque: the rounded corners stay clear, and the fill ends at an alpha of
        // 0.94.
        m_panel = DitheredImage::render(size(), dpr, false, [&](QPainter &q) {
            q.setRenderHint(QPainter::Antialiasing);
            QLinearGradient fill(r.topLeft(), r.bottomLeft());
            fill.setColorAt(0, palette.sidebarBackground);
            fill.setColorAt(1, desktopAlpha(palette.sidebarBackground, 0.94));
            q.setBrush(fill);
            q.setPen(QPen(palette.border, 1));
            q.drawRoundedRect(r, 14, 14);
        });
    }
    // The fill is slightly translucent; blurred, the page under it cannot show its letters
    // through the heading and the rows.
    BackdropBlur::paint(p, this, BoxDecoration::roundedPath(QRectF(rect()), 14), BackdropBlur::defaultSigma);
    // Has to follow the blur, which would otherwise be painted over the panel's fill and outline.
    p.drawImage(QPointF(0, 0), m_panel);

    QFont heading = theme.font(theme.text.labelLarge);
    heading.setWeight(QFont::DemiBold);
    p.setFont(heading);
    p.setPen(palette.textMuted);
    // Occupies 14 to 34 px from the top; the layout's top margin of 42 starts the list 8 px below
    // it.
    p.drawText(QRectF(12, 14, width() - 24, 20), Qt::AlignLeft | Qt::AlignVCenter, u"服务器"_qs);
    if (m_items.isEmpty()) {
        p.setFont(theme.font(theme.text.bodyMedium));
        // The same area the list would take: from 42 px down to 12 px above the bottom, hence the
        // 54.
        p.drawText(QRectF(12, 42, width() - 24, height() - 54), Qt::AlignCenter, u"暂无服务器"_qs);
    }
}

} // namespace tavimo
