/*
 * Runs the descriptor helpers on a real pipe and socket pair, and pins how Error values compare.
 */
#include "internal/support/io.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "internal/support/unique_fd.hpp"

namespace support {
namespace {

TEST(IoTest, ReadAtEndIsTheEndOfInputError) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  UniqueFd r(fds[0]), w(fds[1]);
  ASSERT_FALSE(WriteFd(w.get(), "ab"));
  // With the write end closed, the second read returns zero bytes instead of blocking.
  w.reset();
  char buf[8];
  auto first = ReadFd(r.get(), buf);
  EXPECT_FALSE(first.error);
  EXPECT_EQ(first.value, 2u);
  auto second = ReadFd(r.get(), buf);
  EXPECT_TRUE(second.error == EndOfInput());
  EXPECT_EQ(second.error.Text(), "EOF");
}

TEST(IoTest, WritesToAClosedPeerAreErrorsNotSignals) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  UniqueFd a(sv[0]);
  close(sv[1]);
  // A plain write here would raise SIGPIPE and end the test process.
  Error err = SendAll(a.get(), "hello");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Errno(), EPIPE);
}

TEST(IoTest, ErrorsHaveIdentity) {
  Error a = Error::New("same");
  // The same wording, yet a different error: equality goes by identity.
  Error b = Error::New("same");
  EXPECT_TRUE(a == a);
  EXPECT_FALSE(a == b);
  EXPECT_FALSE(Error());
  EXPECT_TRUE(Error() == Error());
}

}  // namespace
}  // namespace support
