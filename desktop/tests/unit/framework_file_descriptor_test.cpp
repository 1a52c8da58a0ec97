// The file-descriptor owner: what it closes and when, seen from the other end
// of a pipe (the reader meets the end of the stream once no writer is open).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <utility>

#include "framework/file_descriptor.h"

namespace framework {
namespace {

struct Pipe {
  FileDescriptor reader;
  FileDescriptor writer;
};

Pipe make_pipe() {
  int fds[2];
  EXPECT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
  return {FileDescriptor(fds[0]), FileDescriptor(fds[1])};
}

// 0 once every writer has gone; -1 (EAGAIN) while one is still open.
ssize_t read_once(const Pipe& pipe) {
  char byte;
  return ::read(pipe.reader.fd(), &byte, 1);
}

TEST(FrameworkFileDescriptor, ClosesWhatItHoldsExactlyOnce) {
  {
    Pipe pipe = make_pipe();
    { FileDescriptor gone = std::move(pipe.writer); }
    EXPECT_EQ(pipe.writer.fd(), -1);
    EXPECT_EQ(read_once(pipe), 0);
  }
  {
    Pipe pipe = make_pipe();
    Pipe other = make_pipe();
    FileDescriptor kept = std::move(pipe.writer);
    EXPECT_EQ(read_once(pipe), -1) << "a moved descriptor stays open";
    kept = std::move(other.writer);  // closes what it held before
    EXPECT_EQ(read_once(pipe), 0);
    EXPECT_EQ(read_once(other), -1);
  }
  {
    Pipe pipe = make_pipe();
    const int released = pipe.writer.release();
    { FileDescriptor emptied = std::move(pipe.writer); }
    EXPECT_EQ(read_once(pipe), -1) << "a released descriptor is left open";
    ::close(released);
    EXPECT_EQ(read_once(pipe), 0);
  }
}

}  // namespace
}  // namespace framework
