#ifndef VELM_I18N_DICTIONARY_SOURCE_H_
#define VELM_I18N_DICTIONARY_SOURCE_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/code_pages.h"
#include "platform/status.h"

namespace velm {

// The translations source from which the build makes the dictionary resource: a UTF-8 text
// table with one row per English text and one column per language, separated by tabs. The first
// line that is not a comment ("#") is the header: "id", "English" and the three-letter language
// codes. In each row "id" lists the string resources with that English text (blank-separated) or
// is "-" for a text without one. In cells "\t", "\n", "\r" and "\\" stand for a tab, a line
// feed, a carriage return and a backslash.
struct DictionarySource {
  struct Row {
    int line = 0;
    std::vector<int> ids;
    std::string english;
    std::vector<std::string> texts;  // one per code, UTF-8
  };
  std::vector<std::string> codes;
  std::vector<Row> rows;
};

StatusOr<DictionarySource> ParseDictionarySource(std::string_view text);

// Checks what the program relies on, naming the line and language of the first fault: known
// language codes, no English text twice, every id's English text equal to its string resource,
// every resource from `first_id` to `last_id` present, and each translation keeping the
// English text's placeholders ("[APP_NAME]"), mark-up ("<b>") and number pattern ("0.0").
Status CheckDictionarySource(const DictionarySource& source, int first_id, int last_id);

// The serialised merged dictionary of `source`: English texts in code page 1252, each
// translation in its language's default ANSI code page. Fails when a text cannot be written in
// its code page.
StatusOr<std::string> BuildMergedDictionary(const DictionarySource& source,
                                            const CodePageConverter& code_pages);

}  // namespace velm

#endif  // VELM_I18N_DICTIONARY_SOURCE_H_
