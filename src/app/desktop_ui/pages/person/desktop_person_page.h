#pragma once

#include "app/desktop_ui/models/desktop_ui_language.h"
#include "server_api/services/media_item.h"
#include "state/server_profile.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QScrollArea;

namespace tavimo {

class AppState;
class DesktopPersonHeader;
class DesktopPersonViewModel;

// A cast or crew member over the workspace: the pinned header and the person's works. Opening
// a work hands it to the workspace with the page's server and closes the page.
class DesktopPersonPage : public QWidget
{
    Q_OBJECT
public:
    static constexpr int worksShown = 48;
    using OpenItem = std::function<void(const MediaItem &, const std::optional<ServerProfile> &)>;

    struct Inputs
    {
        AppState *appState = nullptr;
        QString personId;
        QString personName;
        std::optional<ServerProfile> server;
    };

    DesktopPersonPage(Inputs inputs, DesktopUiLanguage language, OpenItem onOpenItem, QWidget *parent = nullptr);
    ~DesktopPersonPage() override;

    // New inputs: the same person, server and state keep the model; otherwise a new model
    // loads and the old one is disposed after this turn.
    void setInputs(Inputs inputs);
    const std::shared_ptr<DesktopPersonViewModel> &viewModel() const { return m_viewModel; }
    DesktopPersonHeader *header() const { return m_header; }
    QScrollArea *scroller() const { return m_scroll; }
    void handleOpenItem(const MediaItem &item);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void adopt(std::shared_ptr<DesktopPersonViewModel> viewModel, bool forceRefresh);
    void rebuild();
    void pop();

    Inputs m_inputs;
    DesktopUiLanguage m_language;
    OpenItem m_onOpenItem;
    std::shared_ptr<DesktopPersonViewModel> m_viewModel;
    QScrollArea *m_scroll;
    DesktopPersonHeader *m_header;
};

} // namespace tavimo
