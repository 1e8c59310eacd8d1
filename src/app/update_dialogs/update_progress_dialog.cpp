/*
 * Mirrors an UpdateProgressModel in a label, a bar and a percentage. Each changed signal runs
 * render, which reads the model afresh and switches between the busy and measured looks.
 */
#include "app/update_dialogs/update_progress_dialog.h"

#include "app/services/update/update_progress_model.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tavimo {

UpdateProgressDialog::UpdateProgressDialog(UpdateProgressModel *model, QWidget *parent)
    : QDialog(parent), m_model(model), m_status(new QLabel(this)), m_bar(new QProgressBar(this)),
      m_percent(new QLabel(this))
{
    setWindowTitle(QStringLiteral("正在更新"));
    setModal(true);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_status);
    layout->addSpacing(16);
    layout->addWidget(m_bar);
    layout->addSpacing(8);
    layout->addWidget(m_percent);
    m_bar->setTextVisible(false);
    connect(model, &UpdateProgressModel::changed, this, &UpdateProgressDialog::render);
    // Shows the model's present state without waiting for its first change.
    render();
}

void UpdateProgressDialog::render()
{
    if (!m_model)
        return;
    m_status->setText(m_model->status());
    const std::optional<double> progress = m_model->progress();
    if (!progress) {
        // A range of 0 to 0 is Qt's busy indicator, and isBusy() recognises it by the maximum.
        m_bar->setRange(0, 0); // busy
        m_percent->hide();
        return;
    }
    const double fraction = std::clamp(*progress, 0.0, 1.0);
    // Thousandths move the bar more finely than the text: 0.4567 sets 457 and shows 46%.
    m_bar->setRange(0, 1000);
    m_bar->setValue(int(std::lround(fraction * 1000)));
    m_percent->setText(QString::number(std::lround(fraction * 100)) + u'%');
    m_percent->show();
}

// isHidden() reflects the explicit hide() in render, so the text can be read even before the
// dialog is shown.
QString UpdateProgressDialog::percentText() const { return m_percent->isHidden() ? QString() : m_percent->text(); }

bool UpdateProgressDialog::isBusy() const { return m_bar->maximum() == 0; }

} // namespace tavimo
