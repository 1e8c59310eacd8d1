/*
 * Turns one group of a parsed share text into an editable draft and keeps its login address in
 * step with the selected lines. fromGroup() makes the first choice, setLineSelected() changes a
 * line and then repairs the choice through keepBaseUrlValid(), and runBaseUrl() works out the
 * address to use without changing the draft.
 */
#include "app/pages/server/import_group_draft.h"

#include "core/trim_text.h"

#include <QUrl>

#include <algorithm>

namespace tavimo {

ImportGroupDraft ImportGroupDraft::fromGroup(const ServerShareTextGroup &group, const QString &account)
{
    ImportGroupDraft draft;
    draft.account = trimText(account);
    draft.password = group.password;
    for (const ServerShareTextLine &line : group.lines)
        draft.lines.append(Line{line.name, line.url, line.selectedByDefault});
    // The first line selected by default wins, then simply the first line. A group without lines
    // leaves baseUrl empty.
    const auto preferred = std::find_if(draft.lines.cbegin(), draft.lines.cend(), [](const Line &l) { return l.selected; });
    if (preferred != draft.lines.cend())
        draft.baseUrl = preferred->url;
    else if (!draft.lines.isEmpty())
        draft.baseUrl = draft.lines.first().url;
    return draft;
}

QString ImportGroupDraft::displayName() const
{
    const QUrl url(baseUrl);
    const QString host = trimText(url.host());
    return url.isValid() && !host.isEmpty() ? host : QStringLiteral("服务器");
}

int ImportGroupDraft::selectedLineCount() const
{
    return int(std::count_if(lines.cbegin(), lines.cend(), [](const Line &l) { return l.selected; }));
}

// A draft without lines keeps whatever baseUrl it has.
void ImportGroupDraft::keepBaseUrlValid()
{
    if (lines.isEmpty())
        return;
    const auto has = [this](bool onlySelected) {
        return std::any_of(lines.cbegin(), lines.cend(), [&](const Line &l) {
            return l.url == baseUrl && (!onlySelected || l.selected);
        });
    };
    if (!has(false))
        baseUrl = lines.first().url;
    // With line A off, line B on and A as the base, the check above passes and this one moves the
    // base to B. When nothing is selected the base stays on A.
    if (hasSelectedLine() && !has(true)) {
        const auto first = std::find_if(lines.cbegin(), lines.cend(), [](const Line &l) { return l.selected; });
        baseUrl = first->url;
    }
}

void ImportGroupDraft::setLineSelected(int index, bool on)
{
    // An index outside the list is ignored.
    if (index < 0 || index >= lines.size())
        return;
    const bool wasOff = !lines[index].selected;
    lines[index].selected = on;
    if (on && wasOff && trimText(baseUrl).isEmpty())
        baseUrl = lines[index].url;
    keepBaseUrlValid();
}

QString ImportGroupDraft::labelForUrl(const QString &url) const
{
    for (const Line &line : lines) {
        if (line.url == url) {
            const QString name = trimText(line.name);
            return name.isEmpty() ? line.url : name;
        }
    }
    return url;
}

// Repeats the selected-line check at the time of use; with no line selected it falls back to
// baseUrl as it stands.
QString ImportGroupDraft::runBaseUrl() const
{
    const auto selectedBase = std::any_of(lines.cbegin(), lines.cend(),
                                          [this](const Line &l) { return l.selected && l.url == baseUrl; });
    if (selectedBase)
        return baseUrl;
    const auto first = std::find_if(lines.cbegin(), lines.cend(), [](const Line &l) { return l.selected; });
    return first != lines.cend() ? first->url : baseUrl;
}

} // namespace tavimo
