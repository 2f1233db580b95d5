/*
 * Drives the installer's Md5Helper from the command line and turns its window messages into text
 * lines. The helper is started against a Window bound to a local MessageLoop. The loop runs until
 * the window's handler sees WM_MD5_FINISHED; the handler then prints the digest or the error, and
 * the comparison when one was asked for, resets the helper and posts a quit carrying the exit
 * code. Progress messages that arrive before that become "progress N" lines.
 */
#include <iostream>

#include "common/tool_command.h"
#include "diag/commands.h"
#include "integrity/md5_helper.h"
#include "platform/message_loop.h"
#include "platform/window_messages.h"

namespace velm::tools {

// Runs the digest checker as the controller does: on its own thread, reporting to a window of
// this thread's message loop.
int Md5DiagCommand(const std::vector<std::string>& args) {
  ArgParser parser(args, {"--expected", "--md5-file"});
  if (!parser.ok())
    return Fail(parser.error(), 2);
  // There must be exactly one FILE, and the two ways of giving an expected digest exclude each
  // other. Either mistake is a usage error with exit 2.
  if (parser.positional().size() != 1 || (parser.Has("--expected") && parser.Has("--md5-file"))) {
    return Fail("usage: md5 FILE [--expected HEX | --md5-file F]", 2);
  }
  const std::string& file = parser.positional()[0];
  const bool compare = parser.Has("--expected") || parser.Has("--md5-file");

  Md5Helper helper;
  MessageLoop loop;
  // Stays 1 until the finish message sets it. The handler captures it, the helper and the loop by
  // reference, and all three outlive loop.Run().
  int result = 1;
  Window window(loop, [&](uint32_t message, uintptr_t, intptr_t lparam) -> intptr_t {
    if (message == WM_MD5_PROGRESS) {
      std::cout << "progress " << static_cast<uint32_t>(lparam) << "\n";
    } else if (message == WM_MD5_FINISHED) {
      std::optional<std::string> digest = helper.GetComputed();
      // An absent digest and an empty one both count as a failed run, so the helper's error text
      // is printed instead.
      if (digest && !digest->empty()) {
        std::cout << "digest " << *digest << "\n";
      } else {
        std::cout << "error " << helper.GetError() << "\n";
      }
      if (compare) {
        const bool match = helper.DigestMatches();
        std::cout << "expected " << helper.GetExpected() << "\n"
                  << "match " << (match ? "yes" : "no") << "\n";
        // With a comparison the exit code follows the match alone. For example, a digest that was
        // made but differs gives "match no" and exit 1.
        result = match ? 0 : 1;
      } else {
        result = digest && !digest->empty() ? 0 : 1;
      }
      // The helper is reset inside the handler after all its results have been read, and before
      // the loop is told to quit.
      helper.Reset();
      loop.PostQuitMessage(result);
    }
    return 0;
  });
  // The window exists before either start call, so the helper has somewhere to send its first
  // message.
  if (parser.Has("--md5-file")) {
    helper.StartWithMd5File(file, parser.Value("--md5-file"), &window);
  } else {
    helper.SetExpected(parser.Value("--expected"));
    helper.StartWithExpected(file, &window);
  }
  // Blocks until the handler posts the quit, and returns the code posted with it as the tool's
  // exit code.
  return loop.Run();
}

}  // namespace velm::tools
