/*
 * Checks the text written for a caught exception and how an HTTP failure maps to a caught kind:
 * each kind has one fixed form, and only kFile maps to kFile.
 */
#include "log/caught_exception.h"

#include <gtest/gtest.h>

namespace velm {
namespace {

TEST(CaughtExceptionTest, OneFormForEveryClass) {
  EXPECT_EQ(CaughtExceptionText("GetServerUrl", CaughtKind::kFile, "disk full"),
            "GetServerUrl: Caught CFileException-> disk full");
  EXPECT_EQ(CaughtExceptionText("Action", CaughtKind::kInternet, "timed out"),
            "Action: Caught CInternetException-> timed out");
  EXPECT_EQ(CaughtExceptionText("InitInstance", CaughtKind::kUnknown, ""),
            "InitInstance: Caught unknown exception");
  // With a detail, the unknown kind gets the same "-> " suffix as the other kinds; with an empty
  // detail it gets none.
  EXPECT_EQ(CaughtExceptionText("InitInstance", CaughtKind::kUnknown, "boom"),
            "InitInstance: Caught unknown exception-> boom");
}

TEST(CaughtExceptionTest, OnlyLocalHttpFailuresAreFileExceptions) {
  HttpError error;
  error.kind = HttpErrorKind::kFile;
  EXPECT_EQ(CaughtKindOf(error), CaughtKind::kFile);
  // kNone also maps to kInternet, so an HTTP error with no kind set is still reported as an
  // internet exception.
  for (HttpErrorKind kind : {HttpErrorKind::kInternet, HttpErrorKind::kNone}) {
    error.kind = kind;
    EXPECT_EQ(CaughtKindOf(error), CaughtKind::kInternet);
  }
}

}  // namespace
}  // namespace velm
