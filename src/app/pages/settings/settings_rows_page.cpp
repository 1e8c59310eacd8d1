/*
 * Gives a settings subpage its frame and its refresh cycle: a change of the application state runs
 * the closures the rows have left in the list. The constructor runs none, so the controls wait for
 * the first refresh to show their values.
 */
#include "app/pages/settings/settings_rows_page.h"

#include "app/pages/settings/settings_row.h"
#include "app/pages/settings/settings_scaffold.h"
#include "state/app_state.h"

#include <QVBoxLayout>

namespace tavimo {

namespace {
// Wide enough that a subpage's column never narrows.
constexpr double subpageMaxWidth = 100000;
} // namespace

SettingsRowsPage::SettingsRowsPage(const QString &objectName, const QString &title, AppState &appState,
                                   QWidget *parent)
    : QWidget(parent), m_scaffold(new SettingsScaffold(title, appState.settings().enableBlurEffects, subpageMaxWidth))
{
    setObjectName(objectName);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_scaffold);
    connect(&appState, &AppState::changed, this, &SettingsRowsPage::refresh);
}

SettingsRow *SettingsRowsPage::row(const QString &title) const
{
    // Relies on the object name set by SettingsRowKit::titled(). Titles should differ within a
    // page, as only one match is returned.
    return findChild<SettingsRow *>(u"row:"_qs + title);
}

void SettingsRowsPage::refresh()
{
    // The const view keeps the loop from detaching the list. A refresher must not add to the list
    // while it runs.
    for (const auto &refresher : std::as_const(m_refreshers))
        refresher();
}

} // namespace tavimo
