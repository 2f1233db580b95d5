#ifndef VELM_MEDIA_MEDIA_SOURCE_H_
#define VELM_MEDIA_MEDIA_SOURCE_H_

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

// One source of media usage figures, and the JSON the page gets from it.
namespace velm {

// Stable numbers; add at the end.
enum class MediaSourceState {
  kPending = 0,  // collection has not finished
  kReady = 1,    // complete figures
  kPartial = 2,  // figures cut short by a bound, a stop request or unreadable parts
  kError = 3,    // no figures; the error word says why
};

// The word the page sees: "pending", "ready", "partial" or "error".
const char* MediaSourceStateName(MediaSourceState state);

// What one source found. Holds aggregates only: counts, sizes and dates, never a name, title or
// path of the user's media.
struct MediaSourceReport {
  // False when the source does not exist on this machine (no database file, no media folder):
  // it is then left out of the list.
  bool present = false;
  MediaSourceState state = MediaSourceState::kError;
  // A fixed word ("unreadable", "schema", ...) when the state is kError.
  std::string error;
  // The figures as JSON object members without the braces, built with AppendJsonMember.
  std::string members;
};

// Collects on the collector's worker thread, never on the UI thread: a collection may take up
// to its source's time bound. `stop` asks it to end soon; it then reports what it has (partial
// figures) or an error.
class MediaSource {
 public:
  virtual ~MediaSource() = default;
  virtual const char* name() const = 0;
  virtual const char* kind() const = 0;
  virtual MediaSourceReport Collect(const std::atomic<bool>& stop) = 0;
};

// Appends "name":value to a list of JSON members, with a comma when it is not the first.
// `name` and text values are the program's own ASCII words; they are still escaped.
void AppendJsonMember(std::string* members, std::string_view name, int64_t value);
void AppendJsonMember(std::string* members, std::string_view name, std::string_view text);
// A member whose value is JSON already (an object, null).
void AppendJsonRawMember(std::string* members, std::string_view name, std::string_view json);

// The source's answer for JS_UserData: {"name":..,"kind":..,"state":..[,"error":..],figures}.
std::string MediaSourceJSON(const MediaSource& source, const MediaSourceReport& report);

}  // namespace velm

#endif  // VELM_MEDIA_MEDIA_SOURCE_H_
