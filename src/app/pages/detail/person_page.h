#pragma once

#include "app/pages/detail/person_controller.h"

#include <QWidget>

namespace tavimo {

class AppBar;
class DetailPicture;

// A person's photo, name and biography over a row of their works; choosing a work opens it.
// The TV layout lays the body over the photo as a full-screen background instead of an app bar.
class PersonPage : public QWidget
{
    Q_OBJECT
public:
    PersonPage(PersonPageArgs args, AppState &appState, DetailPageServices services = {}, QWidget *parent = nullptr);

    PersonController &controller() { return *m_controller; }
    // The page shown again with new arguments.
    void setArgs(PersonPageArgs args);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    QWidget *buildContent();
    QWidget *workCard(const MediaItem &work, bool first, double scale);

    PersonController *m_controller;
    AppBar *m_appBar = nullptr;
    DetailPicture *m_background = nullptr;
    QWidget *m_shade = nullptr;
    QWidget *m_body = nullptr;
};

} // namespace tavimo
