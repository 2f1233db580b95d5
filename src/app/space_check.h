#ifndef VELM_APP_SPACE_CHECK_H_
#define VELM_APP_SPACE_CHECK_H_

#include <cstdint>
#include <memory>
#include <string>

namespace velm {

class RunContext;
struct RunFlow;

// The disk space check: whether every file system the run writes to has room for the selected
// files (the rule is space_plan.h). UI thread only.
class SpaceCheck {
 public:
  virtual ~SpaceCheck() = default;
  // WM_PAGE_CHECK_OUT_OF_SPACE (sent by the page): checks the space for the page's current
  // choices. Answers 1 when space is missing, 0 when there is enough.
  virtual intptr_t CheckOutOfSpace() = 0;
  // 1 when there is enough space, 0 when not. With an empty `target_folder` (the automatic
  // check after the configuration is accepted) a shortage ends the run through the cancel
  // choice; with the page's target folder it only informs the user.
  virtual int FreeSpaceAvailable(const std::string& target_folder) = 0;
};

// The space check of this build. Without `flow` (no configuration, no folders) it ends the run
// in order where it would begin, and never claims that the space is there.
std::unique_ptr<SpaceCheck> MakeSpaceCheck(RunContext& run,
                                           std::shared_ptr<RunFlow> flow = nullptr);

}  // namespace velm

#endif  // VELM_APP_SPACE_CHECK_H_
