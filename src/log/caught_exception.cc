/*
 * Builds the fixed-form log line for a caught failure: the operation, then the class's fixed text,
 * then the message.
 */
#include "log/caught_exception.h"

namespace velm {

std::string CaughtExceptionText(std::string_view operation,
                                CaughtKind kind,
                                std::string_view message) {
  std::string text(operation);
  text += ": ";
  switch (kind) {
    case CaughtKind::kFile:
      text += kCaughtFileException;
      break;
    case CaughtKind::kInternet:
      text += kCaughtInternetException;
      break;
    case CaughtKind::kUnknown:
      text += kCaughtUnknownException;
      // The unknown-class text has no arrow of its own, so "-> " is added only when a message
      // follows; an empty message leaves the fixed text alone.
      if (!message.empty())
        text += "-> ";
      break;
  }
  text += message;
  return text;
}

CaughtKind CaughtKindOf(const HttpError& error) {
  return error.kind == HttpErrorKind::kFile ? CaughtKind::kFile : CaughtKind::kInternet;
}

}  // namespace velm
