#pragma once

#include "server_api/services/server_share_text_group.h"

#include <QList>
#include <QString>

#include <optional>

namespace tavimo {

// One server of a parsed share text as the import sheet edits it; each line is a candidate
// address that can be taken along as a custom route.
struct ImportGroupDraft
{
    struct Line
    {
        QString name;
        QString url;
        bool selected = false;
    };

    bool selected = true;
    QString account;
    QString password;
    QString remark;
    QList<Line> lines;
    QString baseUrl;
    std::optional<QString> iconUrl;
    bool passwordShown = false;

    static ImportGroupDraft fromGroup(const ServerShareTextGroup &group, const QString &account);

    // The host of the base URL, or "服务器".
    QString displayName() const;
    int selectedLineCount() const;
    bool hasSelectedLine() const { return selectedLineCount() > 0; }
    // The base URL always names a line, and a selected one while any is selected.
    void keepBaseUrlValid();
    // Checking a line makes it the login line when there is none.
    void setLineSelected(int index, bool selected);
    QString labelForUrl(const QString &url) const;
    // The login address of a run: the base URL when a selected line has it, else the first
    // selected line's.
    QString runBaseUrl() const;
};

} // namespace tavimo
