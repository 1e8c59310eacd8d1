#pragma once

#include "app/pages/server/import_group_draft.h"
#include "app/pages/server/server_page_services.h"

#include <QCoroTask>
#include <QObject>

namespace tavimo {

class AppState;

// The text import's rules: parsing a pasted share text into server drafts, the checks before a
// run and the run that saves the chosen servers one after another without switching.
class ServerTextImportController : public QObject
{
    Q_OBJECT
public:
    explicit ServerTextImportController(ServerPageServices services, QObject *parent = nullptr);
    ~ServerTextImportController() override;

    AppState &appState() const { return *m_services.appState; }
    bool isOpen() const { return m_open; }
    void close() { m_open = false; }

    const QString &input() const { return m_input; }
    void setInput(const QString &text) { m_input = text; }
    const QList<ImportGroupDraft> &groups() const { return m_groups; }
    ImportGroupDraft &group(int index) { return m_groups[index]; }
    bool importing() const { return m_importing; }
    const QString &progressText() const { return m_progress; }
    QString resultText() const;
    int successCount() const { return m_successCount; }

    // False (with the snack bar) when the text holds no server.
    bool parse(bool append);
    void pasteText(const QString &clipboardText);
    void clear();
    // Re-applies the base-URL rules after the view changed a draft and notifies.
    void groupEdited();

    // Checks, then imports every selected group; runStarted before the first save and
    // runFinished after the last.
    QCoro::Task<> importSelected();

signals:
    void changed();
    void snackRequested(const QString &text);
    void runStarted();
    void progressChanged(const QString &text);
    void runFinished();

private:
    ServerPageServices m_services;
    bool m_open = true;
    QString m_input;
    QList<ImportGroupDraft> m_groups;
    bool m_importing = false;
    QString m_progress;
    QStringList m_results;
    int m_successCount = 0;
    int m_runTotal = 0;
};

} // namespace tavimo
