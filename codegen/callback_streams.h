// Output streams that hand every byte to a client callback and count what they passed on.
#pragma once

#include "zelto.h"

#include <llvm/Support/raw_ostream.h>

#include <cstdint>

namespace zelto {

// Bitcode, IR text and verifier messages.
class CallbackOutputStream : public llvm::raw_ostream {
public:
  CallbackOutputStream(ZeltoWriteCallback write, void *user) : write_(write), user_(user) {}
  ~CallbackOutputStream() override { flush(); }

private:
  void write_impl(const char *data, size_t size) override;
  uint64_t current_pos() const override { return bytesWritten_; }

  ZeltoWriteCallback write_;
  uint64_t bytesWritten_ = 0;
  void *user_;
};

// Object files: object writers patch earlier bytes through positioned writes.
class CallbackPwriteStream : public llvm::raw_pwrite_stream {
public:
  CallbackPwriteStream(ZeltoWriteCallback write, ZeltoPositionedWriteCallback positionedWrite,
                       void *user)
      : write_(write), positionedWrite_(positionedWrite), user_(user) {}
  ~CallbackPwriteStream() override { flush(); }

private:
  void write_impl(const char *data, size_t size) override;
  // Delivers the buffered bytes first, so the offset always falls within what the client
  // has already received.
  void pwrite_impl(const char *data, size_t size, uint64_t offset) override;
  uint64_t current_pos() const override { return bytesWritten_; }

  ZeltoWriteCallback write_;
  ZeltoPositionedWriteCallback positionedWrite_;
  uint64_t bytesWritten_ = 0;
  void *user_;
};

// Assembly text: a positioned write is appended like any other write.
class CallbackAssemblyStream : public llvm::raw_pwrite_stream {
public:
  CallbackAssemblyStream(ZeltoWriteCallback write, void *user) : write_(write), user_(user) {}
  ~CallbackAssemblyStream() override { flush(); }

private:
  void write_impl(const char *data, size_t size) override;
  void pwrite_impl(const char *data, size_t size, uint64_t offset) override;
  uint64_t current_pos() const override { return bytesWritten_; }

  ZeltoWriteCallback write_;
  uint64_t bytesWritten_ = 0;
  void *user_;
};

} // namespace zelto
