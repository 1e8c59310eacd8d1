#pragma once

namespace tavimo {

// Replies started by any HTTP client of this process and not yet destroyed. A caller drops its
// reply once it has the answer or the failure in hand, so none running means every caller has
// resumed.
int runningHttpReplies();

} // namespace tavimo
