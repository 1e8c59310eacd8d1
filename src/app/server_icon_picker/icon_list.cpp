/*
 * Shows a filterable list of server icons as tappable rows in a scroll area. setContent() throws
 * the old rows away, filters the icons into m_shown and builds a row for each, with dividers
 * between them. A tap or key press on a row runs its callback, which hands the icon's URL to the
 * onPick function given at construction.
 */
#include "app/server_icon_picker/icon_list.h"

#include "ui/components/server_icon_avatar.h"
#include "ui/components/material_icons.h"
#include "ui/theme_scope.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace tavimo {

namespace {

constexpr double avatarRadius = 18;

// One tappable row.
class IconRow : public QFrame
{
public:
    IconRow(const ServerIconEntry &icon, const QString &subtitle, bool checked, std::function<void()> onTap,
            QWidget *parent)
        : QFrame(parent), m_onTap(std::move(onTap))
    {
        setObjectName(u"iconRow"_qs);
        setCursor(Qt::PointingHandCursor);
        // Strong focus lets the row be reached by Tab, which keyPressEvent() needs to receive
        // anything.
        setFocusPolicy(Qt::StrongFocus);
        setProperty("iconUrl", icon.url);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(12, 6, 12, 6);
        layout->setSpacing(12);
        layout->addWidget(new ServerIconAvatar(icon.url, icon.name, avatarRadius, this));
        auto *texts = new QVBoxLayout;
        auto *title = new QLabel(icon.name, this);
        title->setObjectName(u"title"_qs);
        texts->addWidget(title);
        if (!subtitle.isEmpty()) {
            auto *sub = new QLabel(subtitle, this);
            sub->setObjectName(u"subtitle"_qs);
            texts->addWidget(sub);
        }
        layout->addLayout(texts, 1);
        if (checked) {
            auto *mark = new QLabel(this);
            mark->setObjectName(u"check"_qs);
            MaterialIcons::set(mark, u"check", MaterialIcons::medium);
            layout->addWidget(mark);
        }
    }

protected:
    // Acts on release and only inside the row, so sliding off before letting go cancels the tap.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_onTap();
    }
    // Other keys go to the base class, so they can still reach the parents, for instance to
    // scroll.
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)
            m_onTap();
        else
            QFrame::keyPressEvent(event);
    }

private:
    std::function<void()> m_onTap;
};

} // namespace

IconList::IconList(std::function<void(QString)> onPick, QWidget *parent)
    : QScrollArea(parent), m_onPick(std::move(onPick))
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget;
    m_layout = new QVBoxLayout(content);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // This stretch stays the last layout item and pushes the rows to the top; setContent() inserts
    // before it.
    m_layout->addStretch(1);
    setWidget(content);
}

// Matches the name only, ignoring case and outer blanks in the query. A blank query returns the
// whole list.
QList<ServerIconEntry> IconList::filter(const QList<ServerIconEntry> &icons, const QString &query)
{
    const QString q = query.trimmed().toLower();
    if (q.isEmpty())
        return icons;
    QList<ServerIconEntry> out;
    for (const ServerIconEntry &icon : icons)
        if (icon.name.toLower().contains(q))
            out.append(icon);
    return out;
}

// Finds rows by object name, so dividers are left out, as are old rows whose name setContent() has
// cleared.
QList<QWidget *> IconList::rows() const
{
    return widget()->findChildren<QWidget *>(u"iconRow"_qs, Qt::FindDirectChildrenOnly);
}

void IconList::setContent(QList<ServerIconEntry> icons, QString query, QString currentIconUrl, Labels labels)
{
    // Stops at one item, the stretch, and so removes all rows and dividers from the front.
    while (m_layout->count() > 1) {
        QLayoutItem *item = m_layout->takeAt(0);
        if (QWidget *old = item->widget()) {
            // deleteLater() leaves the widget alive until the event loop runs, so clearing its
            // name keeps rows() from counting it. Immediate deletion would be wrong when the call
            // comes from a row's own tap handler.
            old->setObjectName(QString());
            old->hide();
            old->deleteLater();
        }
        // Frees just the layout item; the widget it held is deleted separately.
        delete item;
    }
    m_shown = filter(icons, query);
    const QString current = currentIconUrl.trimmed();
    int position = 0;
    for (const ServerIconEntry &icon : std::as_const(m_shown)) {
        // A divider goes before each row but the first, and position counts both: three icons put
        // rows at 0, 2 and 4 and dividers at 1 and 3.
        if (position > 0) {
            auto *divider = new QFrame(widget());
            divider->setFrameShape(QFrame::HLine);
            divider->setFixedHeight(1);
            m_layout->insertWidget(position++, divider);
        }
        // Looked up by trimmed URL, so the keys of labels have to be trimmed too. Without labels
        // the subtitle is empty and the row leaves it out.
        const QString label = labels ? labels->value(icon.url.trimmed()) : QString();
        const QString url = icon.url;
        // An empty current URL checks no row, even if an icon's URL is blank. The comparison trims
        // both sides, but the callback passes on the URL as it was given.
        auto *row = new IconRow(icon, label, !current.isEmpty() && icon.url.trimmed() == current,
                                [this, url] { m_onPick(url); }, widget());
        m_layout->insertWidget(position++, row);
    }
}

} // namespace tavimo
