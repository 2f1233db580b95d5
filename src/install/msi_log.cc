/*
 * Writes the log file of one installation. The constructor picks a new random name in the temp
 * folder and writes the UTF-16LE byte-order mark. Raw turns each line into UTF-16LE with CR LF and
 * flushes it at once. Server, Note and Property build their line shapes on top of Raw. One
 * generator, guarded by a mutex and shared by every log object, supplies both the two-digit
 * process tag and the characters of the file name. Local time is read under a separate mutex.
 */
#include "install/msi_log.h"

#include <chrono>
#include <ctime>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

#include "install/install_constants.h"
#include "platform/path.h"
#include "platform/strings.h"

namespace velm {
namespace {

// Seeded once from std::random_device at first use; callers hold RandomMutex while drawing from
// it.
std::mt19937_64& Random() {
  static std::mt19937_64 generator{std::random_device{}()};
  return generator;
}

std::mutex& RandomMutex() {
  static std::mutex mutex;
  return mutex;
}

// Keeps only the low eight bits: 0xA7 gives "A7", and 0x1A7 gives "A7" too.
std::string TwoHex(unsigned value) {
  static const char kHex[] = "0123456789ABCDEF";
  return {kHex[(value >> 4) & 0xF], kHex[value & 0xF]};
}

// std::localtime shares one buffer; the installer may log from two threads at once.
std::tm LocalNow(int* milliseconds) {
  static std::mutex mutex;
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  if (milliseconds != nullptr) {
    *milliseconds = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000);
  }
  std::lock_guard<std::mutex> guard(mutex);
  return *std::localtime(&seconds);
}

std::string Format(const char* format, const std::tm& time) {
  char text[64];
  // strftime returns 0 when the text does not fit in the 64-byte buffer, so such a time becomes an
  // empty string.
  const size_t length = std::strftime(text, sizeof(text), format, &time);
  return std::string(text, length);
}

}  // namespace

CMsiLog::CMsiLog(const std::string& temp_folder) {
  unsigned process_byte;
  {
    std::lock_guard<std::mutex> guard(RandomMutex());
    // The tag is drawn once per log object, so two logs in one process can show different tags.
    process_byte = static_cast<unsigned>(Random()() & 0xFF);
  }
  process_tag_ = TwoHex(process_byte);
  if (temp_folder.empty())
    return;
  static const char kChars[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  // Up to 20 random names are tried; if every open fails, file_ and path_ stay empty and every
  // later line is dropped by Raw.
  for (int attempt = 0; attempt < 20 && file_ == nullptr; ++attempt) {
    std::string name = kMsiLogPrefix;
    {
      std::lock_guard<std::mutex> guard(RandomMutex());
      for (int i = 0; i < 5; ++i)
        name.push_back(kChars[Random()() % 36]);
    }
    name += kMsiLogExtension;
    const std::string path = JoinPath(temp_folder, name);
    // "x": never take over a file that is there already.
    file_ = std::fopen(path.c_str(), "wbx");
    if (file_ != nullptr)
      path_ = path;
  }
  if (file_ != nullptr)
    std::fwrite("\xFF\xFE", 1, 2, file_);
}

CMsiLog::~CMsiLog() {
  if (file_ != nullptr)
    std::fclose(file_);
}

void CMsiLog::Raw(const std::string& text) {
  if (file_ == nullptr)
    return;
  std::u16string wide = Utf8ToUtf16(text);
  wide += u"\r\n";
  std::string bytes;
  bytes.reserve(wide.size() * 2);
  for (char16_t unit : wide) {
    // Low byte first, which makes each UTF-16 unit little-endian, matching the mark the
    // constructor wrote.
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  std::fwrite(bytes.data(), 1, bytes.size(), file_);
  std::fflush(file_);
}

void CMsiLog::Server(const std::string& text) {
  int milliseconds = 0;
  const std::tm now = LocalNow(&milliseconds);
  const auto thread_byte =
      static_cast<unsigned>(std::hash<std::thread::id>{}(std::this_thread::get_id()) & 0xFF);
  char ms[8];
  std::snprintf(ms, sizeof(ms), "%03d", milliseconds);
  Raw("MSI (s) (" + process_tag_ + ":" + TwoHex(thread_byte) + ") [" + Format("%H:%M:%S", now) +
      ":" + ms + "]: " + text);
}

void CMsiLog::Note(int error, const std::string& arg2, const std::string& arg3) {
  std::string text = "Note: 1: " + std::to_string(error);
  // The "2:" part is written whenever either argument is given, so Note(5, "", "b") gives "Note:
  // 1: 5 2:  3: b" and "3:" never appears without "2:".
  if (!arg2.empty() || !arg3.empty())
    text += " 2: " + arg2;
  if (!arg3.empty())
    text += " 3: " + arg3;
  Server(text);
}

void CMsiLog::Property(const std::string& name, const std::string& value) {
  Raw("Property(S): " + name + " = " + value);
}

std::string CMsiLog::ClockTime() {
  return Format("%H:%M:%S", LocalNow(nullptr));
}

std::string CMsiLog::DateTime() {
  return Format("%m/%d/%Y  %H:%M:%S", LocalNow(nullptr));
}

}  // namespace velm
