/*
 * Normalises a target while it is built, so that readers of url() need no trimming.
 */
#include "streams/strm/strm_target.h"

namespace tavimo {

StrmTarget::StrmTarget(const QString &url, const StreamHeaders &httpHeaders) : m_url(url.trimmed())
{
    for (const auto &[name, value] : httpHeaders)
        m_httpHeaders.set(name.trimmed(), value);
}

} // namespace tavimo
