/*
 * Wraps a BrotliReader in a GObject input stream subclass. brotli_input_stream_new creates the
 * object and emplaces the reader over the compressed span. Each read, blocking or non-blocking,
 * pulls the next decompressed bytes from that reader. The pollable interface always reports the
 * stream as readable. Finalize destroys the C++ member by hand because GObject runs no C++
 * destructors.
 */
#include "store/brotli_input_stream.h"

#include <new>
#include <optional>

#include "store/brotli_reader.h"

namespace {

// The GInputStream instance must stay the first member so the pointer casts between the two types
// work.
struct VerdaneBrotliStream {
  GInputStream parent;
  // Empty from init until brotli_input_stream_new emplaces it; read dereferences it without a
  // check.
  std::optional<verdane::store::BrotliReader> reader;
};

struct VerdaneBrotliStreamClass {
  GInputStreamClass parent_class;
};

GType verdane_brotli_stream_get_type();
void verdane_brotli_stream_pollable_init(GPollableInputStreamInterface* iface);

// The stream is pollable and always readable: WebKit then reads it in its
// own thread without a trip through GIO's worker threads for every chunk,
// which more than doubles the throughput of large files.
// NOLINTNEXTLINE: GObject boilerplate.
G_DEFINE_TYPE_WITH_CODE(VerdaneBrotliStream, verdane_brotli_stream, G_TYPE_INPUT_STREAM,
                        G_IMPLEMENT_INTERFACE(G_TYPE_POLLABLE_INPUT_STREAM, verdane_brotli_stream_pollable_init))

void verdane_brotli_stream_init(VerdaneBrotliStream* self) {
  // GObject hands out zeroed memory; give the C++ member a real lifetime.
  new (&self->reader) std::optional<verdane::store::BrotliReader>();
}

// Ends the lifetime that init started with placement new, then chains up so GObject frees the
// memory.
void verdane_brotli_stream_finalize(GObject* object) {
  auto* self = reinterpret_cast<VerdaneBrotliStream*>(object);
  self->reader.~optional();
  G_OBJECT_CLASS(verdane_brotli_stream_parent_class)->finalize(object);
}

gssize verdane_brotli_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable,
                                  GError** error) {
  // A cancelled read returns -1 with the cancellation error before any bytes are decoded.
  if (g_cancellable_set_error_if_cancelled(cancellable, error)) return -1;
  auto* self = reinterpret_cast<VerdaneBrotliStream*>(stream);
  // A return of 0 means the end of the content, which GIO reads as end of stream.
  auto got = self->reader->read(std::span(static_cast<unsigned char*>(buffer), count));
  if (!got.ok()) {
    // Truncated or corrupt data reaches the caller as G_IO_ERROR_INVALID_DATA with the reader's
    // message.
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_INVALID_DATA, got.error().c_str());
    return -1;
  }
  return static_cast<gssize>(got.value());
}

gssize verdane_brotli_stream_read_nonblocking(GPollableInputStream* stream, void* buffer, gsize count, GError** error) {
  // Decoding never waits on I/O, so the non-blocking read is the blocking one without a
  // cancellable.
  return verdane_brotli_stream_read(G_INPUT_STREAM(stream), buffer, count, nullptr, error);
}

gboolean verdane_brotli_stream_can_poll(GPollableInputStream* /*stream*/) { return TRUE; }

gboolean verdane_brotli_stream_is_readable(GPollableInputStream* /*stream*/) { return TRUE; }

GSource* verdane_brotli_stream_create_source(GPollableInputStream* stream, GCancellable* cancellable) {
  // A zero-delay timeout fires at once, so the pollable source is dispatched as soon as it is
  // attached, which matches is_readable always answering TRUE.
  GSource* ready = g_timeout_source_new(0);
  GSource* source = g_pollable_source_new_full(stream, ready, cancellable);
  // The pollable source keeps its own reference to `ready`.
  g_source_unref(ready);
  return source;
}

void verdane_brotli_stream_pollable_init(GPollableInputStreamInterface* iface) {
  iface->can_poll = verdane_brotli_stream_can_poll;
  iface->is_readable = verdane_brotli_stream_is_readable;
  iface->create_source = verdane_brotli_stream_create_source;
  iface->read_nonblocking = verdane_brotli_stream_read_nonblocking;
}

// There is nothing to release on close; the decoder state goes away with the reader at finalize.
gboolean verdane_brotli_stream_close(GInputStream* /*stream*/, GCancellable* /*cancellable*/, GError** /*error*/) {
  return TRUE;
}

void verdane_brotli_stream_class_init(VerdaneBrotliStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = verdane_brotli_stream_finalize;
  G_INPUT_STREAM_CLASS(klass)->read_fn = verdane_brotli_stream_read;
  G_INPUT_STREAM_CLASS(klass)->close_fn = verdane_brotli_stream_close;
}

}  // namespace

namespace verdane::store {

GObjectPtr<GInputStream> brotli_input_stream_new(std::span<const unsigned char> compressed) {
  auto* self = static_cast<VerdaneBrotliStream*>(g_object_new(verdane_brotli_stream_get_type(), nullptr));
  // The reader keeps pointers into `compressed`, which is why the span must outlive the stream.
  self->reader.emplace(compressed);
  return adopt(G_INPUT_STREAM(self));
}

}  // namespace verdane::store
