// A GInputStream that decompresses a store blob as it is read, so a large
// file is never held whole in memory and its first bytes come at once.
#pragma once

#include <gio/gio.h>

#include <span>

#include "util/gobject_ptr.h"

namespace verdane::store {

// `compressed` must outlive the stream (store blobs live for the process).
GObjectPtr<GInputStream> brotli_input_stream_new(std::span<const unsigned char> compressed);

}  // namespace verdane::store
