#ifndef VELM_LOG_CAUGHT_EXCEPTION_H_
#define VELM_LOG_CAUGHT_EXCEPTION_H_

#include <string>
#include <string_view>

#include "platform/http_client.h"

namespace velm {

// The classes of failure the log names the way the installer's design caught them: a local file
// or memory failure, a network failure, anything else.
enum class CaughtKind { kFile, kInternet, kUnknown };

// Fixed texts of those log lines. Part of what support reads in a log; never change.
inline constexpr char kCaughtFileException[] = "Caught CFileException-> ";
inline constexpr char kCaughtInternetException[] = "Caught CInternetException-> ";
inline constexpr char kCaughtUnknownException[] = "Caught unknown exception";

// The one form of such a line: "<operation>: Caught CFileException-> <message>", likewise for
// the internet class, and "<operation>: Caught unknown exception" with "-> <message>" when there
// is a message.
std::string CaughtExceptionText(std::string_view operation,
                                CaughtKind kind,
                                std::string_view message);

// An HTTP failure's class: local-side failures are file exceptions, the rest internet ones.
CaughtKind CaughtKindOf(const HttpError& error);

}  // namespace velm

#endif  // VELM_LOG_CAUGHT_EXCEPTION_H_
