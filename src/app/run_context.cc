/*
 * Ends a run whose step is unavailable: logs it, then closes in order.
 */
#include "app/run_context.h"

#include "log/log.h"

namespace velm {

void RunContext::StepNotAvailable(const char* step) {
  VLOG_ERROR(step << ": not part of this run; the run ends here");
  SetClosing();
  OrderlyClose();
}

}  // namespace velm
