/*
 * Closes the descriptor it holds; release() leaves -1 behind, so a moved-from object closes
 * nothing.
 */
#include "framework/file_descriptor.h"

#include <unistd.h>

#include <utility>

namespace framework {

FileDescriptor::FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  // Self-assignment would otherwise close the descriptor and keep its number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

int FileDescriptor::release() { return std::exchange(fd_, -1); }

}  // namespace framework
