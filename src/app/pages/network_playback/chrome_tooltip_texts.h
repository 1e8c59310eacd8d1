#pragma once

#include <QJsonArray>
#include <QString>

#include <optional>

namespace tavimo {

// The route chip's tooltip: "未连接线路" without a base URL, else the route's remark over the URL
// (a line break between), or the URL alone when the route has no remark.
QString desktopRouteTooltipText(const QString &baseUrl, const std::optional<QString> &remark);

// The version chip's tooltip for the current source id: "版本：默认" without one, "版本：点击加载"
// while the sources lack it, else the source's caption with its detail line below.
QString desktopVersionTooltipText(const QString &currentSourceId, const QJsonArray &sources);

} // namespace tavimo
