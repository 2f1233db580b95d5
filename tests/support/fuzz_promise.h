#ifndef VELM_TESTS_SUPPORT_FUZZ_PROMISE_H_
#define VELM_TESTS_SUPPORT_FUZZ_PROMISE_H_

#include <cstdio>
#include <cstdlib>

namespace velm::testing {

// For libFuzzer targets (velm_add_fuzzer): a promise of the code under test that an input
// broke is a finding like a crash, so the run stops and libFuzzer keeps the input.
inline void CheckPromise(bool kept, const char* promise) {
  if (!kept) {
    std::fprintf(stderr, "broken promise: %s\n", promise);
    std::abort();
  }
}

}  // namespace velm::testing

#endif  // VELM_TESTS_SUPPORT_FUZZ_PROMISE_H_
