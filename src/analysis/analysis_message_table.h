#ifndef VELM_ANALYSIS_ANALYSIS_MESSAGE_TABLE_H_
#define VELM_ANALYSIS_ANALYSIS_MESSAGE_TABLE_H_

// The compiled-in texts of the failure-analysis messages, one row per message number and one
// column per language. The build generates the definitions from src/analysis/hints/<CODE>.txt
// (hint_table_gen.cc); the column order is the language list in src/analysis/CMakeLists.txt,
// which must stay the lookup order with English last.
namespace velm::analysis_table {

inline constexpr int kFirstId = 213;
inline constexpr int kMessageCount = 41;  // 213 to 253
inline constexpr int kLanguageCount = 23;

extern const char* const kLanguageCodes[kLanguageCount];
extern const char* const kTexts[kMessageCount][kLanguageCount];  // UTF-8

}  // namespace velm::analysis_table

#endif  // VELM_ANALYSIS_ANALYSIS_MESSAGE_TABLE_H_
