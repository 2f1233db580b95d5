/*
 * Checks that a name locked in one process excludes the same name in another until released, that
 * other names are independent, and that a process's lock ends with it; the parent and a forked
 * child step in lockstep over two pipes. A second test confirms a name with "../" stays inside the
 * lock folder.
 */
#include "platform/linux/flock_named_mutex.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace velm {
namespace {
using std::chrono::milliseconds;

TEST(FlockNamedMutexTest, ExcludesAnotherProcessUntilReleased) {
  testing::ScopedTempDir dir;
  FlockNamedMutexFactory factory(dir.path());
  std::unique_ptr<NamedMutex> mine = factory.Create("VelmStubInstallerGmabc");
  ASSERT_TRUE(mine->Wait(milliseconds(0)));

  int to_child[2], to_parent[2];
  ASSERT_EQ(pipe(to_child), 0);
  ASSERT_EQ(pipe(to_parent), 0);
  // The child opens its own lock files, so its flock calls conflict with the parent's.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    FlockNamedMutexFactory child_factory(dir.path());
    auto theirs = child_factory.Create("VelmStubInstallerGmabc");
    auto other_id = child_factory.Create("VelmStubInstallerGmxyz");
    // The 100 ms wait must fail while the parent holds the lock; the other name must succeed at
    // once.
    char result[3] = {theirs->Wait(milliseconds(100)) ? '1' : '0',
                      other_id->Wait(milliseconds(0)) ? '1' : '0', 0};
    (void)!write(to_parent[1], result, 2);
    char go;
    (void)!read(to_child[0], &go, 1);  // the parent has released by now
    result[0] = theirs->Wait(milliseconds(2000)) ? '1' : '0';
    (void)!write(to_parent[1], result, 1);
    // _exit skips destructors, so the child never calls Release.
    _exit(0);
  }
  char first[2];
  ASSERT_EQ(read(to_parent[0], first, 2), 2);
  EXPECT_EQ(first[0], '0') << "same name must wait and give up";
  EXPECT_EQ(first[1], '1') << "another GM id runs side by side";
  mine->Release();
  ASSERT_EQ(write(to_child[1], "g", 1), 1);
  char second;
  ASSERT_EQ(read(to_parent[0], &second, 1), 1);
  EXPECT_EQ(second, '1');
  int status = 0;
  waitpid(child, &status, 0);
  // The child's lock went with its process.
  EXPECT_FALSE(mine->IsHeldElsewhere());
  EXPECT_TRUE(mine->Wait(milliseconds(0)));
}

TEST(FlockNamedMutexTest, NamesCannotLeaveTheFolder) {
  testing::ScopedTempDir dir;
  FlockNamedMutexFactory factory(dir.Child("locks"));
  ASSERT_TRUE(factory.Create("../../escape")->Wait(milliseconds(0)));
  EXPECT_FALSE(std::filesystem::exists(dir.Child("escape")));
  // Both slashes were written as "_2F"; the dots stayed.
  EXPECT_TRUE(std::filesystem::exists(dir.Child("locks/velm-mutex-.._2F.._2Fescape.lock")));
}

}  // namespace
}  // namespace velm
