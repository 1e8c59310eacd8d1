#pragma once

#include <QScrollArea>
#include <QWidget>

#include <functional>
#include <memory>

namespace tavimo {

class DesktopDetailViewModel;

// A section the workspace hosts until its page is built: its title and a line about what it
// shows, in a scroller the top bar's collapse follows.
class DesktopSectionPlaceholder : public QScrollArea
{
    Q_OBJECT
public:
    DesktopSectionPlaceholder(QString title, QString subtitle, QWidget *parent = nullptr);
    const QString &title() const { return m_title; }

private:
    QString m_title;
};

// The detail section's view: the item of its view model, which it shares, so that it stays
// valid while it leaves the screen after the workspace released the model.
class DesktopDetailSectionView : public QWidget
{
    Q_OBJECT
public:
    DesktopDetailSectionView(std::shared_ptr<DesktopDetailViewModel> viewModel, QString playLabel,
                             std::function<void()> onPlay, QWidget *parent = nullptr);
    const std::shared_ptr<DesktopDetailViewModel> &viewModel() const { return m_viewModel; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::shared_ptr<DesktopDetailViewModel> m_viewModel;
};

} // namespace tavimo
