// The application itself (its entry point, stores and session handling) with a driver: once the
// window shows, it opens the settings tab, prints "ready" and waits for a line on its standard
// input; then it turns the "预加载" switch on with the mouse, as a user would, and prints
// "changed". The session tests end it from outside right after, with a signal or by taking its
// display away. The wait holds the event loop, so a display taken away meanwhile is noticed
// only after the change, while the change is still pending.
#include "app/app_bootstrap.h"
#include "app/desktop_ui/desktop_cinematic_shell.h"
#include "app/pages/settings/settings_page.h"
#include "app/pages/settings/settings_row.h"
#include "app/pages/settings/settings_scaffold.h"
#include "app/tavimo_app.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QScrollArea>
#include <QTest>
#include <QTimer>

#include <cstdio>

namespace {

constexpr int pollMs = 50;
const QString switchTitle = QStringLiteral("预加载");

template<typename T>
T *shownChild(QWidget *root)
{
    for (T *child : root->findChildren<T *>())
        if (child->isVisible())
            return child;
    return nullptr;
}

void say(const char *line)
{
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// One step of the walk each poll, until the switch is on.
void driveStep()
{
    tavimo::TavimoApp *window = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *app = qobject_cast<tavimo::TavimoApp *>(w); app && app->isVisible())
            window = app;
    tavimo::SettingsPage *page = window ? shownChild<tavimo::SettingsPage>(window) : nullptr;
    tavimo::SettingsRow *row = page ? page->row(switchTitle) : nullptr;
    if (!row) {
        if (auto *shell = window ? shownChild<tavimo::DesktopCinematicShell>(window) : nullptr)
            if (QAbstractButton *settingsTab = shell->tabButton(2); settingsTab && settingsTab->isVisible())
                QTest::mouseClick(settingsTab, Qt::LeftButton);
        QTimer::singleShot(pollMs, qApp, &driveStep);
        return;
    }
    auto *toggle = row->findChild<QCheckBox *>(QStringLiteral("switch"));
    page->scaffold()->scrollArea()->ensureWidgetVisible(row, 0, 0);
    QCoreApplication::processEvents();
    say("ready");
    char line[16];
    if (!std::fgets(line, sizeof line, stdin))
        return;
    QTest::mouseClick(toggle, Qt::LeftButton);
    say(toggle->isChecked() ? "changed" : "the switch did not turn on");
}

void startDriver() { QTimer::singleShot(pollMs, qApp, &driveStep); }

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startDriver)

int main(int argc, char *argv[]) { return tavimo::AppBootstrap::main(argc, argv); }
