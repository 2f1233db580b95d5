#include "i18n/dictionary_source.h"

#include <gtest/gtest.h>

#include "i18n/merged_dictionary.h"
#include "platform/file_util.h"
#include "platform/platform_factory.h"
#include "resources/module_resources.h"
#include "resources/string_table.h"

namespace velm {
namespace {

// A source whose rows are resources 154 ("Yes") and 168 ("0 minutes remaining").
std::string Source(const std::string& deu_168, const std::string& extra_row = "") {
  return "# comment\n"
         "id\tEnglish\tDEU\tJPN\n"
         "154\tYes\tJa\tはい\n"
         "168\t0 minutes remaining\t" +
         deu_168 + "\t残り 0 分\n" + extra_row;
}

// Only 154 must have a row, so sources without 168 pass the range check; a 168 row is still
// compared with its resource.
Status Check(const std::string& text) {
  StatusOr<DictionarySource> source = ParseDictionarySource(text);
  if (!source.ok())
    return source.status();
  return CheckDictionarySource(*source, 154, 154);
}

TEST(DictionarySourceTest, ChecksWhatTheProgramReliesOn) {
  struct Case {
    std::string text;
    std::string error;  // empty: accepted
  };
  // The second case's extra row holds the escaped cells a\tb and x\\y, which must be accepted; "zu
  // viel" adds a fifth cell to a four-column source.
  const Case cases[] = {
      {Source("Noch 0 Minuten"), ""},
      {Source("Noch 0 Minuten", "-\ta\\tb\tx\\\\y\tz\n"), ""},
      {Source("Noch 00 Minuten"), "line 4, DEU: has a different number of zeros"},
      {Source("Noch 0 % Minuten"), "line 4, DEU: contains a \"%\""},
      {Source("Noch 0 Minuten [APP_NAME]"), "line 4, DEU: placeholders and mark-up are"},
      {Source("Noch 0 Minuten\tzu viel"), "line 4: 5 cells instead of 4"},
      {Source("Noch 0 Minuten", "155\tNein\tNein\tいいえ\n"),
       "line 5: the English text differs from resource 155 (\"No\")"},
      {Source("Noch 0 Minuten", "-\tYes\tJa\tはい\n"),
       "line 5: the English text \"Yes\" appears twice"},
      {Source("Noch 0 Minuten", "-\tx\\q\ty\tz\n"), "line 5: unknown escape \\q"},
      {"id\tEnglish\tDEU\tXYZ\n154\tYes\tJa\tJa\n", "\"XYZ\" is not a language code"},
      {"id\tEnglish\tDEU\n168\t0 minutes remaining\tNoch 0 Minuten\n", "resource 154 has no row"},
      {"# nothing but a comment\n", "no header line"},
  };
  for (const Case& c : cases) {
    Status status = Check(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(status.ok()) << status.message();
    } else {
      EXPECT_NE(status.message().find(c.error), std::string::npos)
          << "expected \"" << c.error << "\", got \"" << status.message() << "\"";
    }
  }
}

TEST(DictionarySourceTest, BuildWritesEachLanguageInItsCodePage) {
  StatusOr<DictionarySource> source = ParseDictionarySource(Source("Noch 0 Minuten"));
  ASSERT_TRUE(source.ok());
  std::unique_ptr<CodePageConverter> code_pages = CreateCodePageConverter();
  StatusOr<std::string> bytes = BuildMergedDictionary(*source, *code_pages);
  ASSERT_TRUE(bytes.ok()) << bytes.status().message();
  CMergedLocalizationDictionary merged;
  ASSERT_TRUE(merged.Load(*bytes).ok());
  // The Japanese text must arrive in its code page's bytes rather than in UTF-8.
  EXPECT_EQ(merged.entries().at("Yes").at(FromCode("JPN")), "\x82\xCD\x82\xA2");  // cp932

  // A character that the language's code page lacks stops the build.
  source->rows[0].texts[0] = "Ja ✓";
  StatusOr<std::string> refused = BuildMergedDictionary(*source, *code_pages);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.status().message(),
            "line 3, DEU: U+2713 at byte 3 cannot be written in code page 1252");
}

// The translations source of the repository, through the build's tool into the embedded
// resource and back: every cell arrives as written.
TEST(DictionarySourceTest, EmbeddedDictionaryRoundTripsTheTranslationsSource) {
  StatusOr<std::string> text = ReadFileToString(VELM_TRANSLATIONS_SOURCE);
  ASSERT_TRUE(text.ok()) << text.status().message();
  StatusOr<DictionarySource> source = ParseDictionarySource(*text);
  ASSERT_TRUE(source.ok()) << source.status().message();
  ASSERT_TRUE(CheckDictionarySource(*source, 139, 211).ok());

  std::optional<std::string_view> resource = FindModuleResource("dictionary", 129);
  ASSERT_TRUE(resource.has_value());
  CMergedLocalizationDictionary merged;
  ASSERT_TRUE(merged.Load(*resource).ok());
  // The merged dictionary keys entries by English text, which the check made unique, so there is
  // one entry per row.
  ASSERT_EQ(merged.entries().size(), source->rows.size());

  std::unique_ptr<CodePageConverter> code_pages = CreateCodePageConverter();
  CLocalizationDictionary dictionary(code_pages.get());
  // For each language, fills the dictionary from the merged resource and expects every English
  // text to translate back to its UTF-8 cell, so the code-page round trip must lose nothing;
  // "(missing)" shows an absent translation in the failure.
  for (size_t i = 0; i < source->codes.size(); ++i) {
    const std::string& code = source->codes[i];
    ASSERT_TRUE(dictionary.Fill(merged, FromCode(code))) << code;
    for (const DictionarySource::Row& row : source->rows) {
      EXPECT_EQ(dictionary.Translate(row.english).value_or("(missing)"), row.texts[i])
          << code << ", line " << row.line;
    }
  }
}

}  // namespace
}  // namespace velm
