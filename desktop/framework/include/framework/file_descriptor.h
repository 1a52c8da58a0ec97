// FileDescriptor: the one owner of a file descriptor (a socket, a file, a
// netlink watch), closed when its owner goes.
//
// An owner may hold nothing (a negative number); moving one leaves the source
// holding nothing. Several owners may hold duplicates of one open file or
// connection: closing one leaves it open for the others. What is done with the
// descriptor belongs to the code that uses it (mesh/socket.h, the device
// link's listener, the updater's installer file).
//
// Threads: one owner must not be moved or destroyed while another thread uses
// its descriptor; using the descriptor itself is as safe as the system makes it.
#pragma once

namespace framework {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept;
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor();

  // The descriptor, or a negative number when it holds none.
  int fd() const { return fd_; }
  // Hands the descriptor to a new owner outside this class (fdopen).
  int release();

 private:
  int fd_;
};

}  // namespace framework
