/*
 * Wraps a plain text editor in a box that the outer widget paints itself. The editor is
 * see-through and sits inside the box's insets, while its focus decides which outline is drawn.
 * Margins and text colours are set at construction and again on a theme change; the box is worked
 * out anew at each paint.
 */
#include "ui/components/kit_text_area.h"

#include "ui/theme_scope.h"

#include <QEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace tavimo {

KitTextArea::KitTextArea(QWidget *parent) : ThemedWidget(parent), m_editor(new QPlainTextEdit(this))
{
    m_editor->setFrameShape(QFrame::NoFrame);
    // The viewport and the editor must both leave their background unfilled, or they would cover
    // the painted box.
    m_editor->viewport()->setAutoFillBackground(false);
    m_editor->setAutoFillBackground(false);
    m_editor->installEventFilter(this);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_editor);
    setFocusProxy(m_editor);
    applyLook();
}

KitFieldLook KitTextArea::look() const
{
    KitFieldLook look = KitFieldLook::of(this, palette());
    const ColorScheme &scheme = themeOnSurface(this, palette()).scheme;
    // A missing outline gets a default here, so painting always has one to stroke, focused or not.
    if (!look.outline)
        look.outline = BorderSide{scheme.outline, 1.0};
    if (!look.focusedOutline)
        look.focusedOutline = BorderSide{scheme.primary, 2.0};
    return look;
}

void KitTextArea::applyLook()
{
    const KitFieldLook l = look();
    // The text keeps clear of the outline by the field's own insets; the editor's document adds
    // a few pixels of its own.
    layout()->setContentsMargins(l.padding - QMargins(4, 4, 4, 4));
    // Starts from the editor's current palette, so the roles not named here keep their colours.
    QPalette p = m_editor->palette();
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Text, l.ink);
    p.setColor(QPalette::PlaceholderText, l.mutedInk);
    m_editor->setPalette(p);
}

void KitTextArea::themeChanged()
{
    applyLook();
    ThemedWidget::themeChanged();
}

bool KitTextArea::eventFilter(QObject *watched, QEvent *event)
{
    // Focus lands on the editor, not on this widget, so the box has to be told to repaint. The
    // event itself goes on to the base class.
    if (watched == m_editor && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut
                                || event->type() == QEvent::EnabledChange))
        update();
    return ThemedWidget::eventFilter(watched, event);
}

void KitTextArea::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    look().paint(p, QRectF(rect()), m_editor->hasFocus(), isEnabled());
}

} // namespace tavimo
