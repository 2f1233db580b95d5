#ifndef VELM_ANALYSIS_MSI_LOG_READER_H_
#define VELM_ANALYSIS_MSI_LOG_READER_H_

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "platform/status.h"

namespace velm {

// Reads an installer log as text, one line at a time, in one pass with bounded memory.
//
// The encoding is taken from the start of the file: a UTF-16LE byte-order mark (the form the
// installer writes), a UTF-16BE or UTF-8 mark, or UTF-16LE without a mark when the second byte
// is zero. Anything else is 8-bit text: each line is UTF-8 when it is valid UTF-8 and Windows
// code page 1252 (the ANSI logs of western systems) otherwise. Lines end at a line feed; a
// carriage return before it stays at the end of the line, as the installer's text reader leaves
// it. Invalid UTF-16 (unpaired surrogates) is passed on unchanged; a lone byte at the end of a
// UTF-16 file is dropped. A line longer than kMaxLineUnits keeps its first kMaxLineUnits units.
//
// Not thread-safe; one reader per stream.
class CMsiLogReader {
 public:
  enum class Encoding { kUnknown, kUtf16Le, kUtf16Be, kUtf8Bom, kEightBit };
  static constexpr size_t kMaxLineUnits = 64 * 1024;

  explicit CMsiLogReader(std::istream* in, size_t chunk_size = 64 * 1024);

  // The next line as UTF-16. False at the end of the stream or after a read error; status()
  // tells them apart.
  bool ReadLine(std::u16string* line);

  const Status& status() const { return status_; }
  // Lines returned so far.
  int64_t line_number() const { return line_number_; }
  Encoding encoding() const { return encoding_; }

 private:
  bool FillBuffer();  // false at the end or on an error
  void DetectEncoding();
  bool ReadUtf16Line(std::u16string* line);
  bool ReadEightBitLine(std::u16string* line);

  std::istream* in_;
  std::vector<char> buffer_;
  size_t pos_ = 0;
  size_t end_ = 0;
  bool eof_ = false;
  bool read_failed_ = false;
  Encoding encoding_ = Encoding::kUnknown;
  Status status_;
  int64_t line_number_ = 0;
  uint64_t bytes_read_ = 0;
};

}  // namespace velm

#endif  // VELM_ANALYSIS_MSI_LOG_READER_H_
