/*
 * Builds the confirmation dialog and runs its countdown. The timer calls tick() once a second,
 * tick() lowers the shared m_secondsLeft, and render() derives the confirm button's state and text
 * from it.
 */
#include "app/pages/settings/unlimited_cache_confirm_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace tavimo {

UnlimitedCacheConfirmDialog::UnlimitedCacheConfirmDialog(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(u"开启不限制缓存？"_qs);
    setModal(true);
    auto *column = new QVBoxLayout(this);
    auto *title = new QLabel(windowTitle());
    QFont f = title->font();
    f.setBold(true);
    f.setPixelSize(18);
    title->setFont(f);
    column->addWidget(title);
    auto *text = new QLabel(u"开启后将会一直缓存到结束，容易被误判为下载。\n注意使用。\n\n等待 3 秒后「确定」按钮才可以点击。"_qs);
    text->setWordWrap(true);
    column->addWidget(text);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new QPushButton(u"取消"_qs);
    m_confirm = new QPushButton;
    m_confirm->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(m_confirm);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_confirm, &QPushButton::clicked, this, &QDialog::accept);
    m_timer = new QTimer(this);
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &UnlimitedCacheConfirmDialog::tick);
    // Closing by either button or by Escape emits finished, so no tick follows while a closed
    // dialog still exists.
    connect(this, &QDialog::finished, m_timer, &QTimer::stop);
    m_timer->start();
    // The confirm button was made without text and enabled, so it has to be rendered before the
    // first tick, a second away.
    render();
}

void UnlimitedCacheConfirmDialog::tick()
{
    // Counts 3, 2, 1, 0 and stays at 0 if called again, since tick() is public and not bound to
    // the timer.
    m_secondsLeft = std::max(0, m_secondsLeft - 1);
    if (m_secondsLeft == 0)
        m_timer->stop();
    render();
}

void UnlimitedCacheConfirmDialog::render()
{
    m_confirm->setEnabled(m_secondsLeft <= 0);
    m_confirm->setText(m_secondsLeft > 0 ? u"确定（%1）"_qs.arg(m_secondsLeft) : u"确定"_qs);
}

} // namespace tavimo
