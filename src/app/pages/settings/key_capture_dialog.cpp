/*
 * Turns one key press into a shortcut binding and ends the dialog with an outcome the caller can
 * store. Keys arrive by two routes, through the event filter on the focused text label or through
 * the dialog's own keyPressEvent, and both end in handleKey(). That method either keeps waiting or
 * sets m_binding and calls done(). The binding has to be in place before done(), because the
 * caller reads it once the dialog has finished.
 */
#include "app/pages/settings/key_capture_dialog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavimo {

namespace {
// Pressing Ctrl+K first delivers a press of Ctrl alone. Without this test that press would already
// end the capture.
bool isModifierKey(int key)
{
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta ||
           key == Qt::Key_AltGr || key == Qt::Key_Super_L || key == Qt::Key_Super_R || key == Qt::Key_Hyper_L ||
           key == Qt::Key_Hyper_R;
}
} // namespace

KeyCaptureDialog::KeyCaptureDialog(const QString &actionName, std::optional<DesktopKeyBinding> current,
                                   QWidget *parent)
    : QDialog(parent), m_opened(current)
{
    setWindowTitle(title(actionName));
    setModal(true);
    auto *column = new QVBoxLayout(this);
    auto *heading = new QLabel(windowTitle());
    QFont f = heading->font();
    f.setBold(true);
    f.setPixelSize(18);
    heading->setFont(f);
    column->addWidget(heading);
    m_text = new QLabel(u"当前："_qs + (current ? current->format() : u"未设置"_qs) + u"\n\n按任意按键组合完成设置。"_qs);
    m_text->setObjectName(u"keyCaptureText"_qs);
    // The text takes the keys; buttons must not steal Space or Enter.
    m_text->setFocusPolicy(Qt::StrongFocus);
    column->addWidget(m_text);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m_cancel = new QPushButton(u"取消"_qs);
    m_clear = new QPushButton(u"清除"_qs);
    for (QPushButton *b : {m_cancel, m_clear}) {
        // A default button would be pressed by Enter, which has to remain available as a shortcut
        // key.
        b->setAutoDefault(false);
        b->setFocusPolicy(Qt::NoFocus);
        buttons->addWidget(b);
    }
    column->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, &KeyCaptureDialog::keep);
    connect(m_clear, &QPushButton::clicked, this, [this] { done(Removed); });
    m_text->installEventFilter(this);
    m_text->setFocus();
}

// Cancelling also gives a definite answer. With an earlier binding it ends as Bound carrying that
// binding, and without one as Removed, so storing the answer leaves the shortcut as it was.
void KeyCaptureDialog::keep()
{
    if (m_opened) {
        m_binding = m_opened;
        done(Bound);
    } else {
        done(Removed);
    }
}

bool KeyCaptureDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept(); // every key reaches the capture, none triggers a shortcut
            return true;
        }
        if (handleKey(key))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

void KeyCaptureDialog::keyPressEvent(QKeyEvent *event)
{
    // Keys that reach the dialog itself (the text lost focus) are captured the same way;
    // QDialog would otherwise close on Esc without an answer.
    if (!handleKey(event))
        QDialog::keyPressEvent(event);
}

bool KeyCaptureDialog::handleKey(QKeyEvent *event)
{
    // Only the first press of a held key counts; its repeats are left to the default handling.
    if (event->type() != QEvent::KeyPress || event->isAutoRepeat())
        return false;
    const int key = event->key();
    if (key == Qt::Key_Escape) {
        keep();
        return true;
    }
    // Modifiers are not looked at here or for Esc, so Ctrl+Delete also removes the binding and
    // cannot itself be recorded.
    if (key == Qt::Key_Backspace || key == Qt::Key_Delete) {
        done(Removed);
        return true;
    }
    // Reported as handled so that the press goes no further, while the dialog stays open for the
    // key that follows.
    if (isModifierKey(key))
        return true;
    const std::optional<qint64> id = desktopLogicalKeyId(*event);
    const Qt::KeyboardModifiers mods = event->modifiers();
    // A key the keyboard layer cannot name is still taken, by its native code.
    const qint64 keyId = id ? *id : qint64(event->nativeVirtualKey() ? event->nativeVirtualKey() : quint32(key));
    // The modifiers come from this event, so one released before the key went down is not part of
    // the binding.
    m_binding = DesktopKeyBinding(keyId, mods.testFlag(Qt::ControlModifier), mods.testFlag(Qt::AltModifier),
                                  mods.testFlag(Qt::ShiftModifier), mods.testFlag(Qt::MetaModifier));
    done(Bound);
    return true;
}

} // namespace tavimo
