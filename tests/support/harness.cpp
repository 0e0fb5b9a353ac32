#include "tests/support/harness.hpp"

#include <stdlib.h>

namespace e2e {

void E2eTest::SetUp() {
  // The servers a test starts keep their records there, never in the home of whoever runs it.
  ::setenv("XDG_STATE_HOME", state_.path().c_str(), 1);
  std::string failure = EnterPrivateNetwork();
#ifdef QUARBEL_E2E_SHARED_NETWORK
  // Configured for the host's network; ctest keeps these tests from running side by side.
  (void)failure;
#else
  ASSERT_EQ(failure, "") << "no private network for this test (reconfigure so that the "
                            "end-to-end tests run one at a time)";
#endif
}

}  // namespace e2e
