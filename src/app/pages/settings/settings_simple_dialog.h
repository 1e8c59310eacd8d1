/*
 * Builds a modal dialog from a bold heading, a body that callers fill and a row of buttons. The
 * button row begins with a stretch, which pushes ordinary buttons to the right and leaves room for
 * others before it. A button with a code ends the dialog through done(), and the code arrives with
 * the finished signal.
 */
#pragma once

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavimo {

// A titled dialog with a body and a right-aligned row of buttons; each button closes the dialog
// with its code unless it is given its own handler. It is deleted once it has closed.
class SettingsSimpleDialog : public QDialog
{
public:
    SettingsSimpleDialog(QWidget *parent, const QString &title, int maxWidth = 520) : QDialog(parent)
    {
        setWindowTitle(title);
        setModal(true);
        // The dialog must be created with new, and a pointer kept past its closing needs a guard.
        setAttribute(Qt::WA_DeleteOnClose);
        setMaximumWidth(maxWidth);
        m_column = new QVBoxLayout(this);
        auto *heading = new QLabel(title);
        QFont f = heading->font();
        f.setBold(true);
        f.setPixelSize(18);
        heading->setFont(f);
        m_column->addWidget(heading);
        m_body = new QVBoxLayout;
        m_column->addLayout(m_body);
        m_buttons = new QHBoxLayout;
        m_buttons->addStretch();
        m_column->addLayout(m_buttons);
    }
    QVBoxLayout *body() const { return m_body; }
    QLabel *addText(const QString &text)
    {
        auto *label = new QLabel(text);
        label->setWordWrap(true);
        label->setTextFormat(Qt::PlainText);
        m_body->addWidget(label);
        return label;
    }
    QPushButton *addButton(const QString &text, int code, bool emphasised = false)
    {
        auto *button = new QPushButton(text);
        button->setDefault(emphasised);
        // Focus then does not make a button the default one, so Enter on another plain button
        // still reaches the emphasised one.
        button->setAutoDefault(false);
        m_buttons->addWidget(button);
        // With a negative code the button is left unconnected, and the caller must connect the
        // returned button itself.
        if (code >= 0)
            connect(button, &QPushButton::clicked, this, [this, code] { done(code); });
        return button;
    }
    QPushButton *addLeftButton(const QString &text, int code)
    {
        auto *button = new QPushButton(text);
        button->setAutoDefault(false);
        // Index 0 lies before the stretch; a second left button lands to the left of the first.
        m_buttons->insertWidget(0, button);
        connect(button, &QPushButton::clicked, this, [this, code] { done(code); });
        return button;
    }

private:
    QVBoxLayout *m_column;
    QVBoxLayout *m_body;
    QHBoxLayout *m_buttons;
};

} // namespace tavimo
