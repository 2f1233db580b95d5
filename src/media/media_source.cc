/*
 * Builds the JSON answers for media sources by hand. AppendJsonText quotes and escapes one string.
 * The AppendJsonMember overloads add "name":value pairs to a comma-separated member list.
 * MediaSourceJSON wraps a source's name, kind, state, optional error and the report's own figures
 * in braces.
 */
#include "media/media_source.h"

namespace velm {
namespace {

void AppendJsonText(std::string* out, std::string_view text) {
  static const char kDigits[] = "0123456789abcdef";
  out->push_back('"');
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out->push_back('\\');
      out->push_back(c);
    } else if (byte < 0x20 || byte >= 0x7F) {
      out->append("\\u00");
      out->push_back(kDigits[byte >> 4]);
      out->push_back(kDigits[byte & 0xF]);
    } else {
      out->push_back(c);
    }
  }
  out->push_back('"');
}

}  // namespace

const char* MediaSourceStateName(MediaSourceState state) {
  switch (state) {
    case MediaSourceState::kPending:
      return "pending";
    case MediaSourceState::kReady:
      return "ready";
    case MediaSourceState::kPartial:
      return "partial";
    case MediaSourceState::kError:
      return "error";
  }
  // Reached only for a value outside the four listed states.
  return "error";
}

void AppendJsonRawMember(std::string* members, std::string_view name, std::string_view json) {
  if (!members->empty())
    members->push_back(',');
  AppendJsonText(members, name);
  members->push_back(':');
  members->append(json);
}

void AppendJsonMember(std::string* members, std::string_view name, int64_t value) {
  AppendJsonRawMember(members, name, std::to_string(value));
}

void AppendJsonMember(std::string* members, std::string_view name, std::string_view text) {
  std::string quoted;
  AppendJsonText(&quoted, text);
  AppendJsonRawMember(members, name, quoted);
}

std::string MediaSourceJSON(const MediaSource& source, const MediaSourceReport& report) {
  std::string members;
  AppendJsonMember(&members, "name", source.name());
  AppendJsonMember(&members, "kind", source.kind());
  AppendJsonMember(&members, "state", MediaSourceStateName(report.state));
  if (report.state == MediaSourceState::kError)
    AppendJsonMember(&members, "error", report.error);
  // The name member always comes first, so members is never empty here and the comma before the
  // report's figures is always needed.
  if (!report.members.empty())
    members.append(",").append(report.members);
  return "{" + members + "}";
}

}  // namespace velm
