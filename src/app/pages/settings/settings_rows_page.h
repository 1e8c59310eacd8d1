#pragma once

#include <QList>
#include <QWidget>

#include <functional>

namespace tavimo {

class AppState;
class SettingsRow;
class SettingsScaffold;

// A settings subpage: sections of rows in the settings frame under its title, each row's control
// set again from the value it shows after every change of the application state.
class SettingsRowsPage : public QWidget
{
    Q_OBJECT
public:
    // The row of this title, or null.
    SettingsRow *row(const QString &title) const;

protected:
    SettingsRowsPage(const QString &objectName, const QString &title, AppState &appState, QWidget *parent);

    SettingsScaffold *scaffold() const { return m_scaffold; }
    // Runs the rows' refreshers; a page that shows more sets that again too.
    virtual void refresh();

    // Filled by the rows as they are built (SettingsRowKit).
    QList<std::function<void()>> m_refreshers;

private:
    SettingsScaffold *m_scaffold;
};

} // namespace tavimo
