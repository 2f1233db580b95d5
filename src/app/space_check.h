#ifndef VELM_APP_SPACE_CHECK_H_
#define VELM_APP_SPACE_CHECK_H_

#include <cstdint>
#include <memory>

namespace velm {

class RunContext;

// The disk space check: whether every drive the run writes to has room for the selected
// files. UI thread only.
class SpaceCheck {
 public:
  virtual ~SpaceCheck() = default;
  // WM_PAGE_CHECK_OUT_OF_SPACE (sent by the page): copies the page's choices and checks the
  // space. Answers 1 when space is missing, 0 when there is enough.
  virtual intptr_t CheckOutOfSpace() = 0;
};

// The space check of this build.
std::unique_ptr<SpaceCheck> MakeSpaceCheck(RunContext& run);

}  // namespace velm

#endif  // VELM_APP_SPACE_CHECK_H_
