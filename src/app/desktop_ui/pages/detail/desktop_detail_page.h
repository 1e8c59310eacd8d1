#pragma once

#include "app/desktop_ui/pages/detail/desktop_detail_page_controller.h"
#include "ui/deferred_call.h"

#include <QScrollArea>

#include <memory>

class QVBoxLayout;

namespace tavimo {

class DetailHeroPanel;
class DetailMediaInfoSection;

// The detail section of the workspace: one scrolling page over a detail view model, rebuilt on
// every change of the model and of its own choice. Messages go to snack bars while it is shown.
class DesktopDetailPage : public QScrollArea
{
    Q_OBJECT
public:
    DesktopDetailPage(std::shared_ptr<DesktopDetailViewModel> viewModel, DesktopUiLanguage language,
                      DesktopDetailPageController::OpenItem onOpenItem, std::function<void()> onPlay,
                      QWidget *parent = nullptr);

    DesktopDetailPageController &controller() const { return *m_controller; }
    // The shown texts follow a new interface language at once.
    void setLanguage(DesktopUiLanguage language);
    const std::shared_ptr<DesktopDetailViewModel> &viewModel() const { return m_viewModel; }
    DetailHeroPanel *hero() const { return m_hero; }
    DetailMediaInfoSection *mediaInfo() const { return m_mediaInfo; }

protected:
    bool event(QEvent *event) override;

private:
    void rebuild();
    void queueRebuild();
    void buildSections(QVBoxLayout *column, QWidget *content);
    QWidget *buildJumpFields(QWidget *parent);
    void openPerson(const MediaPerson &person);

    std::shared_ptr<DesktopDetailViewModel> m_viewModel;
    DesktopDetailPageController *m_controller;
    QWidget *m_content = nullptr;
    DetailHeroPanel *m_hero = nullptr;
    DetailMediaInfoSection *m_mediaInfo = nullptr;
    DesktopDetailPageController::OpenItem m_onOpenItem;
    DeferredCall m_rebuildLater{this, [this] { rebuild(); }};
    // The hero is built anew on every change; its overview stays as the user left it.
    bool m_overviewExpanded = false;
};

} // namespace tavimo
