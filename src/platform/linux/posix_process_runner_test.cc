/*
 * Exercises PosixProcessRunner with a probe program whose path comes from VELM_PROCESS_PROBE. As
 * the expectations show, the probe writes its working folder and then its arguments after the
 * first two, one per line, to the file named by its first argument, and exits with its second
 * argument as the code. The tests cover Windows-style argument splitting, exit codes, refused
 * starts and the Windows-program runner.
 */
#include "platform/linux/posix_process_runner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/windows_command_line.h"
#include "support/temp_dir.h"

namespace velm {
namespace {

// Only text ended by a newline forms a line; anything after the last newline is dropped.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

TEST(PosixProcessRunnerTest, RunsAProgramWithWindowsArgumentsAndItsExitCode) {
  testing::ScopedTempDir dir;
  const std::string out = dir.Child("out.txt");
  std::filesystem::create_directory(dir.Child("work dir"));
  PosixProcessRunner runner("");
  // 255 is the top of the range an exit status can carry.
  for (int code : {0, 3, 255}) {
    ProcessStartInfo info;
    info.program = VELM_PROCESS_PROBE;
    // Windows quoting: the /v argument loses its bare quotes but keeps the escaped inner quotes
    // and the trailing space, and the unclosed quote runs to the end of the string.
    info.arguments = QuoteWindowsArgument(out) + " " + std::to_string(code) +
                     " /s /v\"/qn INSTALLDIR=\\\"a b\\\" \" \"unbalanced tail";
    info.working_folder = dir.Child("work dir");
    ProcessStartResult started = runner.Start(info);
    ASSERT_TRUE(started.ok()) << started.message;
    StatusOr<int32_t> exit_code = started.process->WaitForExit();
    ASSERT_TRUE(exit_code.ok()) << exit_code.status().message();
    EXPECT_EQ(*exit_code, code);
    // The first line is the working folder, showing the child changed into a folder whose name
    // holds a space.
    EXPECT_EQ(Lines(testing::ReadFile(out)),
              (std::vector<std::string>{dir.Child("work dir"), "/s", "/v/qn INSTALLDIR=\"a b\" ",
                                        "unbalanced tail"}));
  }
  // Fields are program, arguments and working folder; the empty folder leaves the current one.
  ProcessStartResult failing = runner.Start({"/bin/false", "", ""});
  ASSERT_TRUE(failing.ok());
  EXPECT_EQ(*failing.process->WaitForExit(), 1);
}

TEST(PosixProcessRunnerTest, RefusesWhatCannotRun) {
  testing::ScopedTempDir dir;
  // A Windows program needs the runner setting; a file that is no program fails at exec, not
  // through a shell.
  testing::WriteFile(dir.Child("setup.exe"), std::string("MZ\x90\0", 4));
  chmod(dir.Child("setup.exe").c_str(), 0755);
  testing::WriteFile(dir.Child("notes.txt"), "echo never run by a shell\n");
  // Marked executable so the failure comes from the exec itself rather than from permissions.
  chmod(dir.Child("notes.txt").c_str(), 0755);
  struct Case {
    std::string program;
    std::string working_folder;
    ProcessStartError error;
  };
  // missing.exe fails at stat, a folder is not a regular file, and /bin/true exists but its
  // working folder does not.
  const Case cases[] = {
      {dir.Child("missing.exe"), "", ProcessStartError::kFileNotFound},
      {dir.Child("setup.exe"), "", ProcessStartError::kBadExeFormat},
      {dir.Child("notes.txt"), "", ProcessStartError::kBadExeFormat},
      {dir.path(), "", ProcessStartError::kAccessDenied},
      {"/bin/true", dir.Child("no folder"), ProcessStartError::kDirectoryInvalid},
  };
  PosixProcessRunner runner("");
  for (const Case& c : cases) {
    ProcessStartResult started = runner.Start({c.program, "", c.working_folder});
    EXPECT_FALSE(started.ok()) << c.program;
    EXPECT_EQ(started.error, c.error) << c.program << ": " << started.message;
  }
  EXPECT_NE(runner.Start({dir.Child("setup.exe"), "", ""}).message.find("windows_program_runner"),
            std::string::npos);
}

TEST(PosixProcessRunnerTest, AWindowsProgramRunsThroughTheConfiguredRunner) {
  testing::ScopedTempDir dir;
  // Not marked executable: only the runner is spawned, with this file as an argument.
  testing::WriteFile(dir.Child("setup.exe"), std::string("MZ\x90\0", 4));
  const std::string out = dir.Child("out.txt");
  // The probe stands in for the runner: it sees the set-up's path and its arguments.
  PosixProcessRunner runner(QuoteWindowsArgument(VELM_PROCESS_PROBE) + " " +
                            QuoteWindowsArgument(out) + " 7");
  ProcessStartResult started = runner.Start({dir.Child("setup.exe"), "/q \"a b\"", ""});
  ASSERT_TRUE(started.ok()) << started.message;
  // 7 comes from the runner text, which the probe takes as its exit code.
  EXPECT_EQ(*started.process->WaitForExit(), 7);
  const std::vector<std::string> lines = Lines(testing::ReadFile(out));
  // lines[0] is the probe's working folder, so it is skipped.
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()),
            (std::vector<std::string>{dir.Child("setup.exe"), "/q", "a b"}));
}

}  // namespace
}  // namespace velm
