#pragma once

#include <QScrollArea>
#include <QWidget>

namespace tavimo {

// A section the workspace hosts until its page is built: its title and a line about what it
// shows, in a scroller the top bar's collapse follows.
class DesktopSectionPlaceholder : public QScrollArea
{
    Q_OBJECT
public:
    DesktopSectionPlaceholder(QString title, QString subtitle, QWidget *parent = nullptr);
    const QString &title() const { return m_title; }
    // A change of the interface language keeps the section (its key stays) and retitles it.
    void setTitle(const QString &title);

private:
    QString m_title;
    QWidget *m_text;
};

} // namespace tavimo
