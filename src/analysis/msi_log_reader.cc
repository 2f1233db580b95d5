/*
 * Turns an installer log stream into UTF-16 lines through one reused byte buffer. ReadLine detects
 * the encoding once, then hands each call to the UTF-16 or the 8-bit line reader; both consume the
 * window pos_..end_ and call FillBuffer when it runs short. A stream error found during a read is
 * held in read_failed_ and becomes status_ on the next refill, so bytes that arrived with it are
 * still used.
 */
#include "analysis/msi_log_reader.h"

#include <algorithm>
#include <cstring>

namespace velm {
namespace {

// Windows code page 1252 from 0x80 to 0x9F; the five unassigned bytes keep their own value, as
// the system's conversion does.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// From U+10000 up a code point becomes a surrogate pair: U+1F600 minus 0x10000 is 0xF600, whose
// top ten bits 0x3D give 0xD83D and low ten bits 0x200 give 0xDE00.
void AppendCodePoint(char32_t cp, std::u16string* out) {
  if (cp < 0x10000) {
    out->push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out->push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out->push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF). False when `bytes`
// is not valid UTF-8; `out` is then unspecified.
bool DecodeUtf8Strict(const std::string& bytes, std::u16string* out) {
  out->clear();
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  for (size_t i = 0; i < n;) {
    const unsigned char b = p[i];
    if (b < 0x80) {
      out->push_back(b);
      ++i;
      continue;
    }
    size_t length;
    char32_t cp;
    char32_t min;
    // The lead byte fixes the length and payload bits, and min is the smallest value that needs
    // that length: C3 B6 gives (0x03 << 6) | 0x36 = 0xF6 and is accepted, while C0 80 gives 0,
    // below 0x80, and fails as overlong.
    if ((b & 0xE0) == 0xC0) {
      length = 2, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      length = 3, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      length = 4, cp = b & 0x07, min = 0x10000;
    } else {
      return false;
    }
    // A sequence cut off by the end of the line fails the whole line, which then decodes as code
    // page 1252.
    if (i + length > n)
      return false;
    for (size_t k = 1; k < length; ++k) {
      if ((p[i + k] & 0xC0) != 0x80)
        return false;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    AppendCodePoint(cp, out);
    i += length;
  }
  return true;
}

// One unit per byte; below 0x80 and from 0xA0 up the byte value is the code point, and only 0x80
// to 0x9F use the table.
void DecodeCp1252(const std::string& bytes, std::u16string* out) {
  out->clear();
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out->push_back(b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : static_cast<char16_t>(b));
  }
}

// A line cut short may end inside a UTF-8 sequence; drop that incomplete sequence.
void DropIncompleteUtf8Tail(std::string* bytes) {
  // Steps back over at most three trailing continuation bytes to the lead. With a tail E2 82 the
  // lead wants two continuations but has one, so both go; E2 82 AC is complete and stays. A
  // lead-less tail is kept and left to strict decoding.
  size_t i = bytes->size();
  size_t continuation = 0;
  while (i > 0 && continuation < 3 &&
         (static_cast<unsigned char>((*bytes)[i - 1]) & 0xC0) == 0x80) {
    --i;
    ++continuation;
  }
  if (i == 0)
    return;
  const auto lead = static_cast<unsigned char>((*bytes)[i - 1]);
  size_t needed = 0;
  if ((lead & 0xE0) == 0xC0)
    needed = 1;
  if ((lead & 0xF0) == 0xE0)
    needed = 2;
  if ((lead & 0xF8) == 0xF0)
    needed = 3;
  if (needed > continuation)
    bytes->resize(i - 1);
}

}  // namespace

CMsiLogReader::CMsiLogReader(std::istream* in, size_t chunk_size)
    : in_(in), buffer_(std::max<size_t>(chunk_size, 4)) {}

// Callers refill only while fewer bytes remain than they need, so the buffer always has room and
// the read asks for at least one byte.
bool CMsiLogReader::FillBuffer() {
  if (eof_ || !status_.ok())
    return false;
  if (read_failed_) {
    status_ = Status::Error("read error after " + std::to_string(bytes_read_) + " bytes");
    return false;
  }
  // Moving the unread tail, such as the first byte of a UTF-16 unit, to the front joins it with
  // the bytes read next.
  if (pos_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
  }
  in_->read(buffer_.data() + end_, static_cast<std::streamsize>(buffer_.size() - end_));
  const std::streamsize got = in_->gcount();
  // The bytes that arrived before an error are still used; the error shows on the next read.
  if (in_->bad()) {
    read_failed_ = true;
  } else if (in_->eof()) {
    eof_ = true;
  }
  if (got <= 0) {
    if (!read_failed_)
      eof_ = true;        // also a stream that was unusable from the start
    return FillBuffer();  // reports the error, or the end
  }
  end_ += static_cast<size_t>(got);
  bytes_read_ += static_cast<uint64_t>(got);
  return true;
}

// A file shorter than three bytes is judged on what there is; an empty one is 8-bit. Marks are
// skipped, while a guessed UTF-16LE file such as "ab" (61 00 62 00) keeps its first bytes as text.
void CMsiLogReader::DetectEncoding() {
  while (end_ - pos_ < 3 && FillBuffer()) {
  }
  const auto* b = reinterpret_cast<const unsigned char*>(buffer_.data() + pos_);
  const size_t available = end_ - pos_;
  if (available >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
    encoding_ = Encoding::kUtf16Le;
    pos_ += 2;
  } else if (available >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
    encoding_ = Encoding::kUtf16Be;
    pos_ += 2;
  } else if (available >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
    encoding_ = Encoding::kUtf8Bom;
    pos_ += 3;
  } else if (available >= 2 && b[0] != 0 && b[1] == 0) {
    encoding_ = Encoding::kUtf16Le;
  } else {
    encoding_ = Encoding::kEightBit;
  }
}

bool CMsiLogReader::ReadLine(std::u16string* line) {
  line->clear();
  if (!status_.ok())
    return false;
  if (encoding_ == Encoding::kUnknown)
    DetectEncoding();
  const bool got = encoding_ == Encoding::kUtf16Le || encoding_ == Encoding::kUtf16Be
                       ? ReadUtf16Line(line)
                       : ReadEightBitLine(line);
  if (got)
    ++line_number_;
  return got;
}

// Units past kMaxLineUnits are consumed but not stored, so the next line starts after this line
// feed; any tells a last line without a line feed from the end.
bool CMsiLogReader::ReadUtf16Line(std::u16string* line) {
  const bool little_endian = encoding_ == Encoding::kUtf16Le;
  bool any = false;
  for (;;) {
    while (end_ - pos_ >= 2) {
      const auto lo = static_cast<unsigned char>(buffer_[pos_ + (little_endian ? 0 : 1)]);
      const auto hi = static_cast<unsigned char>(buffer_[pos_ + (little_endian ? 1 : 0)]);
      pos_ += 2;
      any = true;
      const auto unit = static_cast<char16_t>(lo | (hi << 8));
      if (unit == u'\n')
        return true;
      if (line->size() < kMaxLineUnits)
        line->push_back(unit);
    }
    if (!FillBuffer()) {
      if (!status_.ok())
        return false;
      pos_ = end_;  // a lone last byte is not a character
      return any;
    }
  }
}

bool CMsiLogReader::ReadEightBitLine(std::u16string* line) {
  // UTF-8 needs at most three bytes per UTF-16 unit of the BMP, four per surrogate pair.
  constexpr size_t kMaxLineBytes = kMaxLineUnits * 3;
  std::string bytes;
  bool any = false;
  bool complete = false;
  while (!complete) {
    if (pos_ == end_ && !FillBuffer()) {
      if (!status_.ok())
        return false;
      // Reaching the end with nothing read since the last line ends the log, so a final line feed
      // adds no empty line.
      if (!any)
        return false;
      break;
    }
    any = true;
    const char* start = buffer_.data() + pos_;
    const size_t available = end_ - pos_;
    const void* newline = std::memchr(start, '\n', available);
    const size_t take = newline ? static_cast<const char*>(newline) - start : available;
    if (bytes.size() < kMaxLineBytes) {
      bytes.append(start, std::min(take, kMaxLineBytes - bytes.size()));
    }
    pos_ += take;
    if (newline) {
      ++pos_;
      complete = true;
    }
  }
  // A cut at the byte cap can split a UTF-8 sequence and send the whole line to code page 1252;
  // dropping the partial sequence keeps it UTF-8.
  if (bytes.size() >= kMaxLineBytes)
    DropIncompleteUtf8Tail(&bytes);
  if (!DecodeUtf8Strict(bytes, line))
    DecodeCp1252(bytes, line);
  // ASCII gives one unit per byte, so 66536 bytes of 'a' decode to 66536 units and are cut to
  // 65536.
  if (line->size() > kMaxLineUnits)
    line->resize(kMaxLineUnits);
  return true;
}

}  // namespace velm
