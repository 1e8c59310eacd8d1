/*
 * Declares the sheet that shows a share text's servers as editable cards and imports the chosen
 * ones. The controller holds the drafts and the run's state, while the sheet holds widgets, the
 * cards' expanded flags and the dialogs of a running import. The accessors hand out these inner
 * widgets without giving up ownership.
 */
#pragma once

#include "app/pages/server/server_text_import_controller.h"
#include "ui/components/bottom_sheet.h"

#include <QCoroTask>

class QDialog;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace tavimo {

class ImportGroupCard;

// Several servers from one pasted share text: parse, adjust each server, import the chosen ones.
class ServerTextImportSheet : public BottomSheet
{
    Q_OBJECT
public:
    ServerTextImportSheet(ServerPageServices services, QWidget *parent);
    ~ServerTextImportSheet() override;

    ServerTextImportController *controller() const { return m_controller; }
    QPlainTextEdit *input() const { return m_input; }
    QPushButton *pasteButton() const { return m_paste; }
    QPushButton *appendButton() const { return m_append; }
    QPushButton *parseButton() const { return m_parse; }
    QPushButton *clearButton() const { return m_clear; }
    QPushButton *importButton() const { return m_import; }
    QLabel *countLabel() const { return m_count; }
    QLabel *hintLabel() const { return m_hint; }
    QList<ImportGroupCard *> cards() const { return m_cards; }
    QDialog *progressDialog() const { return m_progressDialog; }
    QDialog *resultDialog() const { return m_resultDialog; }

    // Tall enough for the whole form; the sheet caps it at the window's height.

signals:
    // Sent after the result dialog has been started and before the sheet waits for its answer.
    void resultShown(QDialog *dialog);

protected:
    void done(int result) override;

private:
    void render();
    void rebuildCards();
    void showProgress();
    QCoro::Task<> importSelected();

    ServerTextImportController *m_controller;
    QPlainTextEdit *m_input;
    QPushButton *m_paste;
    QPushButton *m_append;
    QPushButton *m_parse;
    QPushButton *m_clear;
    QPushButton *m_import;
    QLabel *m_count;
    QLabel *m_hint;
    QWidget *m_cardsBox;
    QVBoxLayout *m_cardsLayout;
    QList<ImportGroupCard *> m_cards;
    // Matched to m_cards by index; it carries the open state across rebuildCards(), which replaces
    // every card.
    QList<bool> m_expanded;
    // Set by showProgress() and reset with m_progressText when the run ends; null tells
    // importSelected() that no run started.
    QDialog *m_progressDialog = nullptr;
    QLabel *m_progressText = nullptr;
    QDialog *m_resultDialog = nullptr;
};

} // namespace tavimo
