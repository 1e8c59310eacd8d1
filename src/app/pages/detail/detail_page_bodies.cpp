/*
 * Builds the exchangeable bodies of a detail page and swaps them in the page's single column.
 * prepareDetailPage has to run first, since placeBody adds to the layout it creates. A rebuild
 * calls dropBody, builds the next body and hands the carried scroll offset to placeBody. The
 * remaining functions make the spinner, message and cast card widgets.
 */
#include "app/pages/detail/detail_page_bodies.h"

#include "app/pages/detail/detail_widgets.h"
#include "app/pages/detail/tv_detail_view.h"
#include "app/pages/network_playback/playback_busy_spinner.h"
#include "app/tv/tv_directional_focus.h"
#include "ui/components/app_bar.h"
#include "ui/components/glass_app_bar.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace tavimo::detail_view {

tv_detail_view::FocusMemory *prepareDetailPage(QWidget *page, bool isTv)
{
    // Without this a plain child widget does not paint the Window colour set below.
    page->setAutoFillBackground(true);
    QPalette pal = page->palette();
    pal.setColor(QPalette::Window, QColor(0x14, 0x12, 0x1a));
    page->setPalette(pal);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    if (!isTv)
        return nullptr;
    new TvDirectionalFocus(page);
    return new tv_detail_view::FocusMemory(page);
}

BodyCarry dropBody(QWidget *&body, QScrollArea *&scroll, const tv_detail_view::FocusMemory *focus)
{
    // Read before the body goes, as the scroll area may go with it. Without a scroll area the
    // offset is 0, and without a focus memory the name is empty.
    BodyCarry carry{scroll ? scroll->verticalScrollBar()->value() : 0, focus ? focus->name() : QString()};
    if (body) {
        // Hiding takes the body out of the layout's space at once, while deletion waits for the
        // event loop. A rebuild may be started by a control inside this body, which must outlive
        // its own handler.
        body->hide();
        body->deleteLater();
    }
    // Cleared so that a second call finds nothing to drop and does not touch a widget awaiting
    // deletion.
    body = nullptr;
    scroll = nullptr;
    return carry;
}

void placeBody(QWidget *page, QWidget *body, QScrollArea *scroll, int scrolled)
{
    page->layout()->addWidget(body);
    // The bar keeps a value within its current range, so an offset beyond it ends at the nearest
    // limit.
    if (scroll)
        scroll->verticalScrollBar()->setValue(scrolled);
}

// The two equal stretches share the spare height. The child may come without a parent, as the
// layout gives it to the body.
QWidget *centredBody(QWidget *parent, QWidget *child)
{
    auto *body = new QWidget(parent);
    auto *l = new QVBoxLayout(body);
    l->addStretch(1);
    l->addWidget(child, 0, Qt::AlignCenter);
    l->addStretch(1);
    return body;
}

QWidget *loadingBody(QWidget *parent)
{
    return centredBody(parent, new PlaybackBusySpinner);
}

// Loading wins over an error left from before. A null answer tells the page to build its real
// content.
QWidget *pendingBody(QWidget *parent, bool loading, const std::optional<QString> &error, bool wrapError)
{
    if (loading)
        return loadingBody(parent);
    if (!error)
        return nullptr;
    auto *label = new QLabel(*error);
    label->setObjectName(u"errorText"_qs);
    if (wrapError) {
        // Centring the label alone would leave the wrapped lines flush left inside it.
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
    }
    return centredBody(parent, label);
}

QWidget *errorBody(QWidget *parent, const QString &title, const QString &message, bool blur)
{
    auto *body = new QWidget(parent);
    auto *l = new QVBoxLayout(body);
    // No margins, so that the app bar reaches the page's edges; the stretches centre the message
    // in the height left below it.
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(new GlassAppBar(new AppBar(title), blur, 18));
    l->addStretch(1);
    QLabel *label = text(message, 12, false);
    label->setObjectName(u"errorText"_qs);
    label->setAlignment(Qt::AlignCenter);
    l->addWidget(label);
    l->addStretch(1);
    return body;
}

// The show style makes the picture even for an empty URL; the episode style then shows the first
// letter of the name, or "?" for an empty name.
QWidget *castCard(const MediaPerson &person, const QString &imageUrl, CastCardStyle style, std::function<void()> open)
{
    auto *card = new DetailTapCard(std::move(open));
    card->setObjectName(u"castCard"_qs);
    card->setFixedWidth(108);
    auto *cl = new QVBoxLayout(card);
    cl->setContentsMargins(0, 0, 0, 0);
    cl->setSpacing(4);
    if (style == CastCardStyle::Episode && imageUrl.isEmpty()) {
        QLabel *initial = text(person.name.isEmpty() ? u"?"_qs : person.name.left(1), 20, true);
        initial->setAlignment(Qt::AlignCenter);
        initial->setFixedSize(84, 84);
        // Appended to the sheet the label already has, so its text style stays. Radius 42 is half
        // of the 84 pixel side, which makes the square a circle.
        initial->setStyleSheet(initial->styleSheet() + u" background: rgba(255,255,255,36); border-radius: 42px;"_qs);
        cl->addWidget(initial, 0, Qt::AlignHCenter);
    } else {
        auto *face = new DetailPicture(imageUrl, 1.0, 42);
        face->setFixedSize(84, 84);
        cl->addWidget(face, 0, Qt::AlignHCenter);
    }
    // Comes on top of the column's spacing of 4, giving 8 pixels under the face.
    if (style == CastCardStyle::Episode)
        cl->addSpacing(4);
    QLabel *name = text(person.name, 10, false);
    name->setWordWrap(false);
    name->setAlignment(Qt::AlignHCenter);
    cl->addWidget(name);
    QLabel *role = text(person.role, 8, false, 0.7);
    role->setWordWrap(false);
    role->setAlignment(Qt::AlignHCenter);
    cl->addWidget(role);
    return card;
}

} // namespace tavimo::detail_view
