#pragma once

#include "app/services/tv_remote/tv_remote_request.h"

#include <QJsonObject>

namespace tavimo::tv_remote_replies {

// The reply kinds of the remote's routes; every reply also keeps the page's URL, which holds
// the token, out of Referer headers.
TvRemoteReply json(const QJsonObject &answer);
TvRemoteReply refusal(int status, const QString &error);
TvRemoteReply text(int status, const QString &body);
TvRemoteReply methodNotAllowed(const QByteArray &allow);
TvRemoteReply page(const QByteArray &contentType, QByteArray body);

} // namespace tavimo::tv_remote_replies
