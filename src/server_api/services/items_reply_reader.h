#pragma once

#include "server_api/services/media_item.h"
#include "server_api/services/paged_result.h"

#include <QByteArray>

#include <optional>

namespace tavimo {

// Reads an Items reply (UTF-8 JSON text) straight into media items with simdjson, by the same
// rules as MediaItem::fromJson over a parsed document. Returns nothing when the text is not
// valid JSON or breaks a reading rule: the caller then reads it through the document path,
// which is the reference and gives the designed error message. Library pages arrive by the
// ten thousand items, and the document path spends most of its time building a tree that is
// thrown away.
std::optional<PagedResult<MediaItem>> readItemsReplyFast(const QByteArray &utf8);

} // namespace tavimo
