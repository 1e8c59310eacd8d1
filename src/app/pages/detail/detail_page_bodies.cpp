#include "app/pages/detail/detail_page_bodies.h"

#include "app/pages/detail/detail_widgets.h"
#include "app/pages/network_playback/playback_busy_spinner.h"
#include "ui/components/app_bar.h"
#include "ui/components/glass_app_bar.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tavimo::detail_view {

QWidget *loadingBody(QWidget *parent)
{
    auto *body = new QWidget(parent);
    auto *l = new QVBoxLayout(body);
    l->addStretch(1);
    l->addWidget(new PlaybackBusySpinner(body), 0, Qt::AlignCenter);
    l->addStretch(1);
    return body;
}

QWidget *errorBody(QWidget *parent, const QString &title, const QString &message, bool blur)
{
    auto *body = new QWidget(parent);
    auto *l = new QVBoxLayout(body);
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
        initial->setStyleSheet(initial->styleSheet() + u" background: rgba(255,255,255,36); border-radius: 42px;"_qs);
        cl->addWidget(initial, 0, Qt::AlignHCenter);
    } else {
        auto *face = new DetailPicture(imageUrl, 1.0, 42);
        face->setFixedSize(84, 84);
        cl->addWidget(face, 0, Qt::AlignHCenter);
    }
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
