#include "platform/file_descriptor.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <utility>

namespace korvex {
namespace {

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

int open_null() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

TEST(FileDescriptor, ClosesExactlyWhatItOwns) {
  int raw = -1;
  {
    const FileDescriptor fd(open_null());
    raw = fd.get();
    ASSERT_GE(raw, 0);
    EXPECT_TRUE(fd);
    EXPECT_TRUE(is_open(raw));
  }
  EXPECT_FALSE(is_open(raw));

  // Moved: only the new owner closes it, once.
  FileDescriptor first(open_null());
  raw = first.get();
  {
    FileDescriptor second(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_EQ(second.get(), raw);
  }
  EXPECT_FALSE(is_open(raw));

  // Assigned over: the descriptor held before is closed at once.
  FileDescriptor target(open_null());
  const int replaced = target.get();
  FileDescriptor source(open_null());
  const int kept = source.get();
  target = std::move(source);
  EXPECT_FALSE(is_open(replaced));
  EXPECT_TRUE(is_open(kept));
  EXPECT_EQ(target.get(), kept);

  // Closed by hand: the result is reported, and nothing is closed twice.
  EXPECT_TRUE(target.close());
  EXPECT_FALSE(target);
  EXPECT_FALSE(is_open(kept));
  EXPECT_FALSE(FileDescriptor().close());  // nothing owned: a failed close, not a crash
}

}  // namespace
}  // namespace korvex
