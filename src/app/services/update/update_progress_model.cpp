/*
 * Holds the update dialog's state. Setters store before emitting changed, so slots read the new
 * value; setting an equal value notifies too.
 */
#include "app/services/update/update_progress_model.h"

namespace tavimo {

const QString UpdateProgressModel::downloadingStatus = QStringLiteral("正在下载更新...");
const QString UpdateProgressModel::startingStatus = QStringLiteral("正在启动安装程序（如弹出权限提示请允许）...");

void UpdateProgressModel::setStatus(const QString &status)
{
    m_status = status;
    emit changed();
}

void UpdateProgressModel::setProgress(std::optional<double> progress)
{
    m_progress = progress;
    emit changed();
}

} // namespace tavimo
