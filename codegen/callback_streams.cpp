/*
 * Each stream forwards its buffered bytes to the client's callback, then advances bytesWritten_,
 * which current_pos reports so that tell() stays right.
 */
#include "codegen/callback_streams.h"

namespace zelto {

void CallbackOutputStream::write_impl(const char *data, size_t size) {
  write_(user_, data, size);
  bytesWritten_ += size;
}

void CallbackPwriteStream::write_impl(const char *data, size_t size) {
  write_(user_, data, size);
  bytesWritten_ += size;
}

void CallbackPwriteStream::pwrite_impl(const char *data, size_t size, uint64_t offset) {
  flush();
  // Overwrites bytes that were counted when first written, so bytesWritten_ stays unchanged.
  positionedWrite_(user_, data, size, offset);
}

void CallbackAssemblyStream::write_impl(const char *data, size_t size) {
  write_(user_, data, size);
  bytesWritten_ += size;
}

void CallbackAssemblyStream::pwrite_impl(const char *data, size_t size, uint64_t offset) {
  write(data, size);
}

} // namespace zelto
