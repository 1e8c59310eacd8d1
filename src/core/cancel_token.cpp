/*
 * Shares one cancelled flag and its signal among the copies of a token made by create().
 */
#include "core/cancel_token.h"

namespace tavimo {

CancelToken CancelToken::create()
{
    CancelToken token;
    token.m_state = std::make_shared<detail::CancelSignal>();
    return token;
}

void CancelToken::cancel() const
{
    if (!m_state || m_state->cancelled)
        return;
    // Set before the signal, so a slot that calls cancel() again returns early.
    m_state->cancelled = true;
    emit m_state->fired();
}

bool CancelToken::isCancelled() const { return m_state && m_state->cancelled; }

} // namespace tavimo
