/*
 * Declares a dialog that searches for an episode and a coroutine function that shows it and
 * resolves to the picked candidate. The dialog keeps its widgets and controller as members and
 * exposes them through read-only accessors, while the pick lives in an optional that stays apart
 * from the dialog's result code.
 */
#pragma once

#include "player/danmaku/dandanplay_search_candidate.h"

#include <QCoroTask>
#include <QDialog>
#include <QStringList>

#include <optional>

// Forward declarations are enough because the class holds these types only by pointer; code that
// calls through the accessors has to include the full headers itself.
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QWidget;

namespace tavimo {

class DanmakuManualSearchController;

// Finds an episode on the configured danmaku APIs by title and optional episode number.
class DanmakuManualSearchDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int dialogWidth = 560;
    static constexpr int resultsHeight = 280;

    DanmakuManualSearchDialog(QStringList apiUrls, QString initialKeyword, QWidget *parent);

    DanmakuManualSearchController *controller() const { return m_controller; }
    // Returns a copy, so the answer outlives the dialog.
    std::optional<DandanplaySearchCandidate> chosen() const { return m_chosen; }

    QLineEdit *nameField() const { return m_name; }
    QLineEdit *episodeField() const { return m_episode; }
    QWidget *sourceRow() const { return m_sourceRow; }
    QLabel *sourceLabel() const { return m_sourceLabel; }
    QPushButton *sourceButton() const { return m_sourceButton; }
    QLabel *statusLabel() const { return m_status; }
    QPushButton *searchButton() const { return m_searchButton; }
    QProgressBar *progress() const { return m_progress; }
    QLabel *errorLabel() const { return m_error; }
    QListWidget *resultList() const { return m_results; }
    QLabel *emptyText() const { return m_empty; }
    void chooseRow(int row);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void render();
    void runSearch();
    // A coroutine: it can suspend while the dialog goes on handling events, so state read before a
    // wait may have changed after it.
    QCoro::Task<> chooseSource();
    void finishWith(const DandanplaySearchCandidate &candidate);

    // The raw pointers have no default value, so the constructor must set each one before an
    // accessor or slot reads it.
    DanmakuManualSearchController *m_controller;
    std::optional<DandanplaySearchCandidate> m_chosen;
    QLineEdit *m_name;
    QLineEdit *m_episode;
    QWidget *m_sourceRow;
    QLabel *m_sourceLabel;
    QPushButton *m_sourceButton;
    QLabel *m_status;
    QPushButton *m_searchButton;
    QProgressBar *m_progress;
    QLabel *m_error;
    QStackedWidget *m_area;
    QListWidget *m_results;
    QLabel *m_empty;
};

// The episode the user picked (or the only one a search found); none when cancelled or
// dismissed. Shared by both playback screens.
QCoro::Task<std::optional<DandanplaySearchCandidate>>
showDanmakuManualSearchDialog(QWidget *context, QStringList apiUrls, QString initialKeyword);

} // namespace tavimo
