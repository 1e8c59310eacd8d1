/*
 * Shows a fixed title and notice and owns the controller that holds the screen's playback state;
 * none of the controller's signals are connected here, so the labels stay as built.
 */
#include "app/pages/local_playback/exo_player_screen.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tavimo {

ExoPlayerScreen::ExoPlayerScreen(AppState &appState, bool fullScreen, ExoPlayerScreenController::Options options,
                                 QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"exoPlayerScreen"_qs);
    m_controller = new ExoPlayerScreenController(appState, fullScreen, std::move(options), this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto *title = new QLabel(titleText.toString(), this);
    title->setObjectName(u"exoTitle"_qs);
    title->setAlignment(Qt::AlignCenter);
    title->setFixedHeight(56);
    QFont f = title->font();
    f.setPixelSize(18);
    f.setBold(true);
    title->setFont(f);
    auto *notice = new QLabel(noticeText.toString(), this);
    notice->setObjectName(u"exoNotice"_qs);
    notice->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    column->addWidget(notice, 1);
    m_controller->setUp();
}

ExoPlayerScreen::~ExoPlayerScreen()
{
    // The controller is a child object and would be deleted only in the base destructor; disposing
    // here stops its tick and releases the player first.
    m_controller->dispose();
}

} // namespace tavimo
