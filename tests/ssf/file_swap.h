// Swaps a file right after the code under test has checked it, for tests
// of a check followed by an open: deterministic where a racing writer
// would win only now and then.
#ifndef ORVEL_TESTS_FILE_SWAP_H
#define ORVEL_TESTS_FILE_SWAP_H

#include <string>

namespace orvel_test {

// While alive, the first stat() of path, or fstat() of a descriptor of the
// file at path, that finds a regular file renames replacement over path
// before it returns. The test binary's own stat and fstat stand in for the
// C library's to do that; they only pass the call on otherwise.
class SwapAfterCheck {
 public:
  SwapAfterCheck(const std::string& path, const std::string& replacement);
  ~SwapAfterCheck();
  SwapAfterCheck(const SwapAfterCheck&) = delete;
  SwapAfterCheck& operator=(const SwapAfterCheck&) = delete;
  bool swapped() const;
};

}  // namespace orvel_test

#endif
