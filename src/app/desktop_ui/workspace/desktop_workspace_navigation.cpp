/*
 * Keeps the workspace's position as plain state and changes it in step with each user move,
 * without signals or widgets. The section stack starts with the library and never drops below one
 * entry, which is what lets the current section be read from its end. Opening a detail fills the
 * history and the back target that back later consumes, and the owner reads the results and acts
 * on them.
 */
#include "app/desktop_ui/workspace/desktop_workspace_navigation.h"

#include <algorithm>
#include <cmath>

namespace tavimo {

QString toId(DesktopHomeTab tab) { return tab == DesktopHomeTab::home ? u"home"_qs : u"favorites"_qs; }

bool DesktopWorkspaceNavigation::openDetail(const MediaItem &item, const std::optional<ServerProfile> &server,
                                            OpenDetailOptions options)
{
    const QString id = item.id.trimmed();
    if (id.isEmpty())
        return false;
    const bool inDetail = section() == DesktopSection::detail && m_detail;
    if (inDetail && options.pushHistory) {
        // Opening the item already on show adds no entry.
        const QString shownId = m_detail->item.id.trimmed();
        // With A on show, opening B stores A, so back can return to it. Past 32 entries the oldest
        // is dropped.
        if (!shownId.isEmpty() && shownId != id) {
            m_detailHistory.append(*m_detail);
            if (m_detailHistory.size() > maxDetailHistory)
                m_detailHistory.removeFirst();
        }
    }
    // Coming from another section starts a new chain of details. The back target survives only if
    // the detail was opened from the library items page.
    if (!inDetail) {
        m_detailHistory.clear();
        if (!options.fromLibraryItems)
            m_backTarget.reset();
    }
    m_detail = DesktopDetailStackEntry{item, server};
    ++m_detailSerial;
    m_transition = options.transition;
    if (m_sectionStack.last() != DesktopSection::detail)
        m_sectionStack.append(DesktopSection::detail);
    m_topBarVisibility = 1.0;
    return true;
}

void DesktopWorkspaceNavigation::popSection()
{
    m_transition = DesktopSectionTransition::pull;
    m_sectionStack.removeLast();
    m_topBarVisibility = 1.0;
}

DesktopWorkspaceNavigation::BackResult DesktopWorkspaceNavigation::back()
{
    if (!m_sidebarCollapsed) {
        m_sidebarCollapsed = true;
        return {BackStep::closedSidebar, std::nullopt};
    }
    if (section() == DesktopSection::detail && !m_detailHistory.isEmpty()) {
        const DesktopDetailStackEntry entry = m_detailHistory.takeLast();
        // History is not pushed here, or the detail being left would be stored again and back
        // would swing between two items. The section is still the detail, so the back target is
        // kept.
        openDetail(entry.item, entry.server, {false, false, DesktopSectionTransition::pull});
        return {BackStep::previousDetail, std::nullopt};
    }
    if (section() == DesktopSection::detail && m_backTarget && !m_backTarget->parentId.trimmed().isEmpty()) {
        // The target is copied for the owner and also left in place, since the page it names is
        // about to open again.
        const DesktopLibraryItemsBackTarget target = *m_backTarget;
        if (m_sectionStack.size() >= 2) {
            m_detail.reset();
            m_detailHistory.clear();
            popSection();
        }
        return {BackStep::reopenLibraryItems, target};
    }
    if (m_sectionStack.size() >= 2) {
        const bool leftDetail = m_sectionStack.last() == DesktopSection::detail;
        popSection();
        // Leaving search must not drop the detail, as it may be the section uncovered: library,
        // detail, search goes back to that detail.
        if (leftDetail)
            dropDetail();
        return {BackStep::previousSection, std::nullopt};
    }
    return {BackStep::leaveServer, std::nullopt};
}

QString DesktopWorkspaceNavigation::submitSearch(const QString &text)
{
    m_transition = DesktopSectionTransition::flip;
    m_searchQuery = text.trimmed();
    if (m_sectionStack.last() != DesktopSection::search)
        m_sectionStack.append(DesktopSection::search);
    m_topBarVisibility = 1.0;
    return m_searchQuery;
}

void DesktopWorkspaceNavigation::chooseHomeTab(DesktopHomeTab tab)
{
    m_transition = DesktopSectionTransition::stack;
    m_homeTab = tab;
    // The stack is replaced, not extended, so back from a chosen tab does not return to earlier
    // sections.
    m_sectionStack = {DesktopSection::library};
    m_topBarVisibility = 1.0;
}

bool DesktopWorkspaceNavigation::hideSidebar()
{
    if (m_sidebarCollapsed)
        return false;
    m_sidebarCollapsed = true;
    return true;
}

void DesktopWorkspaceNavigation::returnHomeForServerChoice()
{
    hideSidebar();
    // Already at home with the bar in full, there is nothing to animate. The detail state is
    // dropped in either case.
    if (section() != DesktopSection::library || m_topBarVisibility < 1) {
        m_transition = DesktopSectionTransition::fade;
        m_sectionStack = {DesktopSection::library};
        m_topBarVisibility = 1.0;
    }
    dropDetail();
}

void DesktopWorkspaceNavigation::dropDetail()
{
    m_detail.reset();
    m_detailHistory.clear();
    m_backTarget.reset();
}

void DesktopWorkspaceNavigation::clearLibraryItemsBackTargetIf(const DesktopLibraryItemsBackTarget &target)
{
    if (m_backTarget == target)
        m_backTarget.reset();
}

void DesktopWorkspaceNavigation::updateDetailItem(const QString &id, const MediaItem &loaded)
{
    if (m_detail && m_detail->item.id == id)
        m_detail->item = loaded;
}

bool DesktopWorkspaceNavigation::setTopBarVisibility(double value)
{
    const double v = std::clamp(value, 0.0, 1.0);
    // Changes of 0.001 or less count as none, which spares the owner a signal.
    if (std::abs(v - m_topBarVisibility) <= 0.001)
        return false;
    m_topBarVisibility = v;
    return true;
}

bool DesktopWorkspaceNavigation::scrollBy(double delta)
{
    if (delta == 0 || std::abs(delta) < 0.1)
        return false;
    // Scrolling 55 pixels down lowers the visibility by 0.25, from 1 to 0.75, and a negative delta
    // raises it again.
    return setTopBarVisibility(m_topBarVisibility - delta / topBarCollapseDistance);
}

} // namespace tavimo
