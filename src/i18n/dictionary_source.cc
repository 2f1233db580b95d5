/*
 * Turns the tab-separated translations source into the merged dictionary in three stages:
 * ParseDictionarySource checks shape (header, cell counts, ids, escapes), CheckDictionarySource
 * checks content against the English text and the string resources, and BuildMergedDictionary
 * re-encodes each text from UTF-8 into a code page and serialises the entries. Each stage names a
 * fault by source line as "line N", so a message points into the file whichever stage finds it.
 */
#include "i18n/dictionary_source.h"

#include <algorithm>
#include <map>
#include <set>

#include "i18n/language_table.h"
#include "i18n/merged_dictionary.h"
#include "platform/strings.h"
#include "resources/string_table.h"

namespace velm {
namespace {

std::string Where(const DictionarySource::Row& row) {
  return "line " + std::to_string(row.line);
}

// Decodes backslash-t, -n, -r and a doubled backslash in one pass; any other escaped character, or
// a backslash as the last character, fails the cell. Example: the cell text a\tb becomes a, a tab,
// b.
StatusOr<std::string> Unescape(std::string_view cell) {
  std::string out;
  for (size_t i = 0; i < cell.size(); ++i) {
    if (cell[i] != '\\') {
      out.push_back(cell[i]);
      continue;
    }
    if (++i == cell.size())
      return Status::Error("a cell ends with a lone backslash");
    switch (cell[i]) {
      case 't':
        out.push_back('\t');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case '\\':
        out.push_back('\\');
        break;
      default:
        return Status::Error(std::string("unknown escape \\") + cell[i]);
    }
  }
  return out;
}

// The parts of a text that a translation must carry over unchanged: placeholders in brackets and
// mark-up in angle brackets, in any order.
std::multiset<std::string> FixedParts(std::string_view text) {
  // A multiset keeps duplicates and sorts, so two texts compare equal only with the same parts the
  // same number of times, wherever they stand. Example: "Hi <b>[APP_NAME]</b>" gives "</b>", "<b>"
  // and "[APP_NAME]".
  std::multiset<std::string> parts;
  for (char open : {'[', '<'}) {
    const char close = open == '[' ? ']' : '>';
    // Each opening bracket starts a part, even one inside another: "[[a]" yields "[[a]" and "[a]".
    for (size_t start = text.find(open); start != std::string_view::npos;
         start = text.find(open, start + 1)) {
      size_t end = text.find(close, start);
      // An unclosed bracket ends the search for that bracket kind only; parts found before it
      // stay.
      if (end == std::string_view::npos)
        break;
      parts.insert(std::string(text.substr(start, end - start + 1)));
    }
  }
  return parts;
}

std::string Join(const std::multiset<std::string>& parts) {
  std::string out;
  for (const std::string& part : parts)
    out += (out.empty() ? "" : " ") + part;
  return out.empty() ? "none" : out;
}

// The program formats some texts by replacing their zeros ("0.0 KB/S", "0 minutes remaining")
// and passes a few through printf-style formatting: a translation keeps the number of zeros and
// the decimal pattern, and adds no "%".
Status CheckNumberPattern(std::string_view english, std::string_view text) {
  // Zeros are counted anywhere in the text: "0 minutes remaining" against "Noch 00 Minuten" is 1
  // against 2 and fails.
  if (std::count(english.begin(), english.end(), '0') !=
      std::count(text.begin(), text.end(), '0')) {
    return Status::Error("has a different number of zeros than the English text");
  }
  // A comma decimal separator passes: "0.0 KB/S" may become "0,0 KB/s".
  if (english.find("0.0") != std::string_view::npos && text.find("0.0") == std::string_view::npos &&
      text.find("0,0") == std::string_view::npos) {
    return Status::Error("lacks the \"0.0\" (or \"0,0\") of the English text");
  }
  // Where the English text has a "%", the counts are not compared.
  if (english.find('%') == std::string_view::npos && text.find('%') != std::string_view::npos) {
    return Status::Error("contains a \"%\" that the English text does not have");
  }
  return Status::Ok();
}

}  // namespace

// Counts every line from 1, comments and blanks included, so messages and Row::line match the
// file's own numbering.
StatusOr<DictionarySource> ParseDictionarySource(std::string_view text) {
  DictionarySource source;
  bool have_header = false;
  int line_number = 0;
  for (std::string line : Split(text, '\n')) {
    ++line_number;
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (line.empty() || line[0] == '#')
      continue;
    std::vector<std::string> cells = Split(line, '\t');
    const std::string where = "line " + std::to_string(line_number);
    if (!have_header) {
      if (cells.size() < 3 || cells[0] != "id" || cells[1] != "English") {
        return Status::Error(where + ": the header must be \"id\", \"English\" and the codes");
      }
      source.codes.assign(cells.begin() + 2, cells.end());
      have_header = true;
      continue;
    }
    // Fixing the cell count makes texts hold one entry per code, which the later stages index by
    // code position.
    if (cells.size() != source.codes.size() + 2) {
      return Status::Error(where + ": " + std::to_string(cells.size()) + " cells instead of " +
                           std::to_string(source.codes.size() + 2));
    }
    DictionarySource::Row row;
    row.line = line_number;
    // A "-" row gets no ids and so no comparison with a string resource.
    if (cells[0] != "-") {
      for (const std::string& id_text : Split(cells[0], ' ')) {
        int id = 0;
        if (!ParseInt32(id_text, &id)) {
          return Status::Error(where + ": \"" + cells[0] + "\" is not a list of resource ids");
        }
        row.ids.push_back(id);
      }
    }
    // The id cell is not unescaped; every other cell is.
    for (size_t i = 1; i < cells.size(); ++i) {
      StatusOr<std::string> cell = Unescape(cells[i]);
      if (!cell.ok())
        return cell.status().WithContext(where);
      if (i == 1) {
        row.english = std::move(*cell);
      } else {
        row.texts.push_back(std::move(*cell));
      }
    }
    source.rows.push_back(std::move(row));
  }
  if (!have_header)
    return Status::Error("no header line");
  return source;
}

// Stops at the first fault: codes first, then rows in file order, then the id range.
Status CheckDictionarySource(const DictionarySource& source, int first_id, int last_id) {
  std::set<std::string> codes;
  for (const std::string& code : source.codes) {
    if (code.size() != 3 || FromCode(code) < 0) {
      return Status::Error("\"" + code + "\" is not a language code of the language table");
    }
    if (!codes.insert(code).second)
      return Status::Error("language " + code + " appears twice");
  }
  std::set<std::string> english_texts;
  std::map<int, int> id_lines;
  for (const DictionarySource::Row& row : source.rows) {
    if (!english_texts.insert(row.english).second) {
      return Status::Error(Where(row) + ": the English text \"" + row.english + "\" appears twice");
    }
    for (int id : row.ids) {
      // id_lines only records which ids have a row; the range loop below asks for presence alone.
      if (!id_lines.emplace(id, row.line).second) {
        return Status::Error(Where(row) + ": resource " + std::to_string(id) + " appears twice");
      }
      if (EnglishString(id) != row.english) {
        return Status::Error(Where(row) + ": the English text differs from resource " +
                             std::to_string(id) + " (\"" + EnglishString(id) + "\")");
      }
    }
    const std::multiset<std::string> fixed = FixedParts(row.english);
    for (size_t i = 0; i < source.codes.size(); ++i) {
      // texts has one entry per code because the parser refused any other cell count.
      const std::string& text = row.texts[i];
      const std::string where = Where(row) + ", " + source.codes[i];
      if (FixedParts(text) != fixed) {
        return Status::Error(where + ": placeholders and mark-up are " + Join(FixedParts(text)) +
                             " instead of " + Join(fixed));
      }
      Status numbers = CheckNumberPattern(row.english, text);
      if (!numbers.ok())
        return numbers.WithContext(where);
    }
  }
  // With first_id above last_id no row is required.
  for (int id = first_id; id <= last_id; ++id) {
    if (id_lines.count(id) == 0) {
      return Status::Error("resource " + std::to_string(id) + " has no row");
    }
  }
  return Status::Ok();
}

// Entries keep row order; nothing but the conversions is checked here, and a code FromCode does
// not know reaches the converter as language id 0.
StatusOr<std::string> BuildMergedDictionary(const DictionarySource& source,
                                            const CodePageConverter& code_pages) {
  std::vector<MergedDictionaryEntry> entries;
  for (const DictionarySource::Row& row : source.rows) {
    MergedDictionaryEntry entry;
    StatusOr<std::string> english = code_pages.FromUtf8(row.english, kCodePageWestern);
    if (!english.ok())
      return english.status().WithContext(Where(row) + ", English");
    entry.english = std::move(*english);
    for (size_t i = 0; i < source.codes.size(); ++i) {
      const std::string& code = source.codes[i];
      // The code page follows from the code through the language table's id, so each language can
      // get a different one.
      const unsigned code_page = code_pages.DefaultAnsiCodePage(LangIdOf(FromCode(code)));
      StatusOr<std::string> text = code_pages.FromUtf8(row.texts[i], code_page);
      if (!text.ok())
        return text.status().WithContext(Where(row) + ", " + code);
      entry.translations.emplace_back(code, std::move(*text));
    }
    entries.push_back(std::move(entry));
  }
  return SerializeMergedDictionary(std::move(entries));
}

}  // namespace velm
