// libFuzzer target: any bytes as an installer log, read line by line by CMsiLogReader (with the
// buffer size taken from the first byte, so that line ends, byte-order marks and surrogate pairs
// fall across buffer refills) and then analysed by CMsiLogAnalyser as a log a user sent in.
// Besides the sanitizers' findings it checks the promises of the reader: lines stay within
// their bound, no more lines come than the input can hold, and a string stream never fails.
#include <cstdint>
#include <set>
#include <sstream>
#include <string>

#include "analysis/msi_log_analyser.h"
#include "analysis/msi_log_reader.h"
#include "support/fuzz_promise.h"
#include "tracking/recording_action_tracker.h"

using velm::testing::CheckPromise;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velm;
  if (size == 0)
    return 0;
  const size_t chunk_size = 1 + data[0] % 64;
  const std::string log(reinterpret_cast<const char*>(data) + 1, size - 1);

  std::istringstream in(log);
  CMsiLogReader reader(&in, chunk_size);
  std::u16string line;
  int64_t lines = 0;
  while (reader.ReadLine(&line)) {
    ++lines;
    CheckPromise(line.size() <= CMsiLogReader::kMaxLineUnits + 1, "a line keeps within its bound");
    CheckPromise(lines <= static_cast<int64_t>(log.size()) + 1,
                 "no more lines than the input holds");
  }
  CheckPromise(reader.status().ok(), "a string stream never fails");
  CheckPromise(reader.line_number() == lines, "every line is counted");

  RecordingActionTracker tracker;
  CMsiLogAnalyser::Options options;
  options.file_id = "fuzz";
  CMsiLogAnalyser analyser(
      &tracker, [](int id) { return "message " + std::to_string(id) + " [1] [2]"; }, options);
  std::istringstream again(log);
  std::set<std::string> reported;
  analyser.AnalyseLogStream("MSI1a2b3.LOG", again, &reported);
  CheckPromise(reported.size() <= CMsiLogAnalyser::kMaxReportedLines,
               "reported lines stay bounded");
  return 0;
}
