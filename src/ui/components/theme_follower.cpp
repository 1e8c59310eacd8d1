/*
 * Runs a widget's colouring callback once at the start and again on events that can change its
 * theme. An event filter object on the widget does this, and the colour helpers are callbacks for
 * it that pick a colour and write it into the widget's palette.
 */
#include "ui/components/theme_follower.h"

#include "ui/inherited_scope.h"
#include "ui/theme_scope.h"

#include <QEvent>
#include <QList>
#include <QWidget>

namespace tavimo {

namespace {

class ThemeFollower : public QObject
{
public:
    // The widget is the parent and so deletes the follower, and the callback with it.
    ThemeFollower(QWidget *widget, std::function<void()> apply) : QObject(widget), m_apply(std::move(apply))
    {
        widget->installEventFilter(this);
        run(widget);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type == QEvent::PaletteChange || type == QEvent::Show || type == QEvent::ParentChange
            || type == InheritedScope::changeEventType())
            run(static_cast<QWidget *>(watched));
        // The event is only observed; true would keep it from the widget.
        return false;
    }

private:
    void run(QWidget *widget)
    {
        // Setting the palette sends the widget a palette change of its own.
        if (m_running)
            return;
        m_running = true;
        // Reading the scope makes the widget one of its dependants, told of every new theme.
        ThemeScope::of(widget);
        m_apply();
        m_running = false;
    }

    std::function<void()> m_apply;
    bool m_running = false;
};

} // namespace

void followTheme(QWidget *widget, std::function<void()> apply)
{
    if (widget)
        new ThemeFollower(widget, std::move(apply));
}

void followThemeColor(QWidget *widget, std::initializer_list<QPalette::ColorRole> roles,
                      std::function<QColor(const QWidget *)> pick)
{
    // The roles are copied into a list because an initializer_list's array does not outlive the
    // call, while the callback does.
    followTheme(widget, [widget, roles = QList<QPalette::ColorRole>(roles), pick = std::move(pick)] {
        const QColor colour = pick(widget);
        // Starts from the current palette, so the roles not listed keep their colours.
        QPalette pal = widget->palette();
        for (QPalette::ColorRole role : roles)
            pal.setColor(role, colour);
        widget->setPalette(pal);
    });
}

void followSchemeColor(QWidget *widget, QColor ColorScheme::*role)
{
    // The member pointer is applied on each run, so it reads the scheme then in force.
    followThemeColor(widget, {QPalette::WindowText}, [role](const QWidget *w) { return ThemeScope::of(w).scheme.*role; });
}

} // namespace tavimo
