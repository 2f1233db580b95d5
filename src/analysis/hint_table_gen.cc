// Build step: turns the translated analysis messages (hints/<CODE>.txt, one file per language)
// into the C++ table of analysis_message_table.h.
//
//   velm_hint_table_gen OUTPUT.cc HINTS_FOLDER CODE...
//
// The codes are the table's columns in lookup order; "ENU" must be among them. Each file holds
// one message per line, "<number> <text>", for every number of the table and no other; blank
// lines and lines starting with "#" are skipped. Every translation must carry the same
// placeholders ("[PATH]", ...) as the English text, as often as it does. Any fault stops the
// build with "file:line: reason".
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/analysis_message_table.h"

namespace {

using Texts = std::map<int, std::string>;

bool ValidUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    size_t n = b < 0x80             ? 1
               : (b & 0xE0) == 0xC0 ? 2
               : (b & 0xF0) == 0xE0 ? 3
               : (b & 0xF8) == 0xF0 ? 4
                                    : 0;
    if (n == 0 || i + n > s.size())
      return false;
    for (size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
        return false;
    }
    i += n;
  }
  return true;
}

std::multiset<std::string> Placeholders(const std::string& text) {
  std::multiset<std::string> found;
  for (size_t open = text.find('['); open != std::string::npos; open = text.find('[', open + 1)) {
    const size_t close = text.find(']', open);
    if (close == std::string::npos)
      break;
    const std::string name = text.substr(open, close - open + 1);
    if (name.find_first_not_of("[]ABCDEFGHIJKLMNOPQRSTUVWXYZ_0123456789") == std::string::npos) {
      found.insert(name);
    }
  }
  return found;
}

bool Fail(const std::string& where, const std::string& reason) {
  std::cerr << where << ": " << reason << "\n";
  return false;
}

bool ReadTexts(const std::string& path, Texts* texts) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return Fail(path, "cannot open");
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const std::string where = path + ":" + std::to_string(number);
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (line.empty() || line[0] == '#')
      continue;
    const size_t blank = line.find(' ');
    int id = 0;
    try {
      id = std::stoi(line.substr(0, blank));
    } catch (const std::exception&) {
      return Fail(where, "expected \"<number> <text>\"");
    }
    using velm::analysis_table::kFirstId;
    using velm::analysis_table::kMessageCount;
    if (id < kFirstId || id >= kFirstId + kMessageCount) {
      return Fail(where, "number " + std::to_string(id) + " is not in the table");
    }
    const std::string text = blank == std::string::npos ? "" : line.substr(blank + 1);
    if (text.empty())
      return Fail(where, "empty text");
    if (!ValidUtf8(text))
      return Fail(where, "text is not UTF-8");
    for (char c : text) {
      if (static_cast<unsigned char>(c) < 0x20)
        return Fail(where, "control character");
    }
    if (!texts->emplace(id, text).second)
      return Fail(where, "number given twice");
  }
  for (int id = velm::analysis_table::kFirstId;
       id < velm::analysis_table::kFirstId + velm::analysis_table::kMessageCount; ++id) {
    if (!texts->count(id))
      return Fail(path, "message " + std::to_string(id) + " is missing");
  }
  return true;
}

std::string CString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b >= 0x20 && b < 0x7F) {
      out += c;
    } else {
      char octal[8];
      std::snprintf(octal, sizeof octal, "\\%03o", b);
      out += octal;
    }
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: velm_hint_table_gen OUTPUT.cc HINTS_FOLDER CODE...\n";
    return 2;
  }
  const std::string output = argv[1];
  const std::string folder = argv[2];
  const std::vector<std::string> codes(argv + 3, argv + argc);
  if (codes.size() != static_cast<size_t>(velm::analysis_table::kLanguageCount)) {
    std::cerr << "expected " << velm::analysis_table::kLanguageCount << " languages\n";
    return 2;
  }
  std::map<std::string, Texts> table;
  for (const std::string& code : codes) {
    if (!ReadTexts(folder + "/" + code + ".txt", &table[code]))
      return 1;
  }
  if (!table.count("ENU")) {
    std::cerr << "the English column ENU is missing\n";
    return 2;
  }
  bool ok = true;
  for (const std::string& code : codes) {
    for (const auto& [id, text] : table[code]) {
      if (Placeholders(text) != Placeholders(table["ENU"][id])) {
        ok = Fail(folder + "/" + code + ".txt",
                  "message " + std::to_string(id) + " does not carry the placeholders of ENU");
      }
    }
  }
  if (!ok)
    return 1;

  std::ostringstream cc;
  cc << "// Generated by velm_hint_table_gen from src/analysis/hints/*.txt. Do not edit.\n"
     << "#include \"analysis/analysis_message_table.h\"\n\n"
     << "namespace velm::analysis_table {\n\n"
     << "const char* const kLanguageCodes[kLanguageCount] = {";
  for (size_t i = 0; i < codes.size(); ++i)
    cc << (i ? ", " : "") << CString(codes[i]);
  cc << "};\n\nconst char* const kTexts[kMessageCount][kLanguageCount] = {\n";
  for (int id = velm::analysis_table::kFirstId;
       id < velm::analysis_table::kFirstId + velm::analysis_table::kMessageCount; ++id) {
    cc << "    {  // " << id << "\n";
    for (const std::string& code : codes)
      cc << "        " << CString(table[code][id]) << ",\n";
    cc << "    },\n";
  }
  cc << "};\n\n}  // namespace velm::analysis_table\n";

  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  out << cc.str();
  out.close();
  if (!out) {
    std::cerr << "cannot write " << output << "\n";
    return 1;
  }
  return 0;
}
