/*
 * Turns a POSIX locale name into a Windows language id and picks the user's interface language
 * from the environment. LangIdFromLocaleName strips the modifier and code set and normalizes case.
 * It then looks the name up in kLocaleRows from most to least specific:
 * language_TERRITORY@modifier, then language_TERRITORY, then language alone. PosixUserLocale feeds
 * it environment values through a replaceable reader, in the order gettext uses, and falls back to
 * en-US.
 */
#include "platform/linux/posix_user_locale.h"

#include <cstdlib>

#include "platform/strings.h"

namespace velm {
namespace {

// POSIX locale names (language, "_", territory, optionally "@" and a modifier) and bare language
// codes, with the Windows language id each stands for. A bare language code gives the id used
// for a territory that is not listed.
struct LocaleRow {
  // Exact key: lowercase language, uppercase territory and lowercase modifier, as
  // LangIdFromLocaleName builds them.
  const char* name;
  uint16_t lang_id;
};
// Searched front to back by Lookup; a row is found only if its name uses that casing, and a
// bare-language row is the fallback for every territory not listed.
constexpr LocaleRow kLocaleRows[] = {
    {"af", 0x0436},    {"af_ZA", 0x0436},       {"ar", 0x0401},    {"ar_SA", 0x0401},
    {"ar_IQ", 0x0801}, {"ar_EG", 0x0C01},       {"ar_LY", 0x1001}, {"ar_DZ", 0x1401},
    {"ar_MA", 0x1801}, {"ar_TN", 0x1C01},       {"ar_OM", 0x2001}, {"ar_YE", 0x2401},
    {"ar_SY", 0x2801}, {"ar_JO", 0x2C01},       {"ar_LB", 0x3001}, {"ar_KW", 0x3401},
    {"ar_AE", 0x3801}, {"ar_BH", 0x3C01},       {"ar_QA", 0x4001}, {"az", 0x042C},
    {"az_AZ", 0x042C}, {"be", 0x0423},          {"be_BY", 0x0423}, {"bg", 0x0402},
    {"bg_BG", 0x0402}, {"bn", 0x0445},          {"bn_IN", 0x0445}, {"bs", 0x141A},
    {"bs_BA", 0x141A}, {"ca", 0x0403},          {"ca_ES", 0x0403}, {"ca_ES@valencia", 0x0803},
    {"cs", 0x0405},    {"cs_CZ", 0x0405},       {"cy", 0x0452},    {"cy_GB", 0x0452},
    {"da", 0x0406},    {"da_DK", 0x0406},       {"de", 0x0407},    {"de_DE", 0x0407},
    {"de_CH", 0x0807}, {"de_AT", 0x0C07},       {"de_LU", 0x1007}, {"de_LI", 0x1407},
    {"el", 0x0408},    {"el_GR", 0x0408},       {"en", 0x0409},    {"en_US", 0x0409},
    {"en_GB", 0x0809}, {"en_AU", 0x0C09},       {"en_CA", 0x1009}, {"en_NZ", 0x1409},
    {"en_IE", 0x1809}, {"en_ZA", 0x1C09},       {"en_JM", 0x2009}, {"en_BZ", 0x2809},
    {"en_TT", 0x2C09}, {"en_ZW", 0x3009},       {"en_PH", 0x3409}, {"en_IN", 0x4009},
    {"en_MY", 0x4409}, {"en_SG", 0x4809},       {"es", 0x0C0A},    {"es_ES", 0x0C0A},
    {"es_MX", 0x080A}, {"es_GT", 0x100A},       {"es_CR", 0x140A}, {"es_PA", 0x180A},
    {"es_DO", 0x1C0A}, {"es_VE", 0x200A},       {"es_CO", 0x240A}, {"es_PE", 0x280A},
    {"es_AR", 0x2C0A}, {"es_EC", 0x300A},       {"es_CL", 0x340A}, {"es_UY", 0x380A},
    {"es_PY", 0x3C0A}, {"es_BO", 0x400A},       {"es_SV", 0x440A}, {"es_HN", 0x480A},
    {"es_NI", 0x4C0A}, {"es_PR", 0x500A},       {"es_US", 0x540A}, {"et", 0x0425},
    {"et_EE", 0x0425}, {"eu", 0x042D},          {"eu_ES", 0x042D}, {"fa", 0x0429},
    {"fa_IR", 0x0429}, {"fi", 0x040B},          {"fi_FI", 0x040B}, {"fo", 0x0438},
    {"fo_FO", 0x0438}, {"fr", 0x040C},          {"fr_FR", 0x040C}, {"fr_BE", 0x080C},
    {"fr_CA", 0x0C0C}, {"fr_CH", 0x100C},       {"fr_LU", 0x140C}, {"fr_MC", 0x180C},
    {"ga", 0x083C},    {"ga_IE", 0x083C},       {"gl", 0x0456},    {"gl_ES", 0x0456},
    {"gu", 0x0447},    {"gu_IN", 0x0447},       {"he", 0x040D},    {"he_IL", 0x040D},
    {"hi", 0x0439},    {"hi_IN", 0x0439},       {"hr", 0x041A},    {"hr_HR", 0x041A},
    {"hr_BA", 0x101A}, {"hu", 0x040E},          {"hu_HU", 0x040E}, {"hy", 0x042B},
    {"hy_AM", 0x042B}, {"id", 0x0421},          {"id_ID", 0x0421}, {"is", 0x040F},
    {"is_IS", 0x040F}, {"it", 0x0410},          {"it_IT", 0x0410}, {"it_CH", 0x0810},
    {"ja", 0x0411},    {"ja_JP", 0x0411},       {"ka", 0x0437},    {"ka_GE", 0x0437},
    {"kk", 0x043F},    {"kk_KZ", 0x043F},       {"kn", 0x044B},    {"kn_IN", 0x044B},
    {"ko", 0x0412},    {"ko_KR", 0x0412},       {"lt", 0x0427},    {"lt_LT", 0x0427},
    {"lv", 0x0426},    {"lv_LV", 0x0426},       {"mk", 0x042F},    {"mk_MK", 0x042F},
    {"ml", 0x044C},    {"ml_IN", 0x044C},       {"mn", 0x0450},    {"mn_MN", 0x0450},
    {"mr", 0x044E},    {"mr_IN", 0x044E},       {"ms", 0x043E},    {"ms_MY", 0x043E},
    {"ms_BN", 0x083E}, {"mt", 0x043A},          {"mt_MT", 0x043A}, {"nb", 0x0414},
    {"nb_NO", 0x0414}, {"nl", 0x0413},          {"nl_NL", 0x0413}, {"nl_BE", 0x0813},
    {"nn", 0x0814},    {"nn_NO", 0x0814},       {"no", 0x0414},    {"no_NO", 0x0414},
    {"pa", 0x0446},    {"pa_IN", 0x0446},       {"pl", 0x0415},    {"pl_PL", 0x0415},
    {"pt", 0x0816},    {"pt_PT", 0x0816},       {"pt_BR", 0x0416}, {"ro", 0x0418},
    {"ro_RO", 0x0418}, {"ru", 0x0419},          {"ru_RU", 0x0419}, {"sk", 0x041B},
    {"sk_SK", 0x041B}, {"sl", 0x0424},          {"sl_SI", 0x0424}, {"sq", 0x041C},
    {"sq_AL", 0x041C}, {"sr", 0x281A},          {"sr_RS", 0x281A}, {"sr_RS@latin", 0x241A},
    {"sr_ME", 0x301A}, {"sr_ME@latin", 0x2C1A}, {"sv", 0x041D},    {"sv_SE", 0x041D},
    {"sv_FI", 0x081D}, {"sw", 0x0441},          {"sw_KE", 0x0441}, {"ta", 0x0449},
    {"ta_IN", 0x0449}, {"te", 0x044A},          {"te_IN", 0x044A}, {"th", 0x041E},
    {"th_TH", 0x041E}, {"tr", 0x041F},          {"tr_TR", 0x041F}, {"tt", 0x0444},
    {"tt_RU", 0x0444}, {"uk", 0x0422},          {"uk_UA", 0x0422}, {"ur", 0x0420},
    {"ur_PK", 0x0420}, {"uz", 0x0443},          {"uz_UZ", 0x0443}, {"uz_UZ@cyrillic", 0x0843},
    {"vi", 0x042A},    {"vi_VN", 0x042A},       {"zh", 0x0804},    {"zh_CN", 0x0804},
    {"zh_TW", 0x0404}, {"zh_HK", 0x0C04},       {"zh_SG", 0x1004}, {"zh_MO", 0x1404},
};

// Linear exact match; 0 means not found, which callers treat as unknown, so no row may hold id 0.
uint16_t Lookup(const std::string& key) {
  for (const LocaleRow& row : kLocaleRows) {
    if (key == row.name)
      return row.lang_id;
  }
  return 0;
}

// An unset variable reads as empty, the same as one set to empty.
std::string DefaultEnv(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

uint16_t LangIdFromLocaleName(std::string_view name) {
  // language[_territory][.codeset][@modifier]; some tools write "de-AT" instead.
  std::string modifier;
  // The modifier is cut first, so in "de_DE.UTF-8@euro" the dot step then sees "de_DE.UTF-8".
  if (size_t at = name.find('@'); at != std::string_view::npos) {
    modifier = ToLowerAscii(name.substr(at + 1));
    name = name.substr(0, at);
  }
  if (size_t dot = name.find('.'); dot != std::string_view::npos)
    name = name.substr(0, dot);
  // Checked before case folding, so only the exact upper-case names match; "C.UTF-8" reaches here
  // as "C".
  if (name == "C" || name == "POSIX")
    return kLangIdEnglishUs;
  std::string language(name);
  std::string territory;
  // Everything after the first "_" or "-" is the territory: "fr-CA" becomes fr_CA, and
  // "zh_Hant_TW" gives territory "HANT_TW", which is not listed, so the lookup falls back to "zh".
  if (size_t sep = name.find_first_of("_-"); sep != std::string_view::npos) {
    language = std::string(name.substr(0, sep));
    territory = ToUpperAscii(name.substr(sep + 1));
  }
  language = ToLowerAscii(language);
  // An empty name, or one starting with a separator, has no language and gives 0.
  if (language.empty())
    return 0;
  if (!territory.empty()) {
    const std::string full = language + "_" + territory;
    // An unknown modifier falls back to the plain territory: "ca_ES@euro" misses "ca_ES@euro" and
    // finds "ca_ES", 0x0403.
    if (!modifier.empty()) {
      if (uint16_t id = Lookup(full + "@" + modifier))
        return id;
    }
    if (uint16_t id = Lookup(full))
      return id;
  }
  // A known language with an unlisted territory, such as "de_BE", ends here with "de", 0x0407.
  return Lookup(language);
}

// An empty reader is replaced by DefaultEnv, which reads the process environment.
PosixUserLocale::PosixUserLocale(EnvReader env) : env_(env ? std::move(env) : DefaultEnv) {}

uint16_t PosixUserLocale::UserDefaultUiLanguage() const {
  // Unknown or empty LANGUAGE entries are passed over; "xx:sv" gives the sv id 0x041D.
  for (const std::string& entry : Split(env_("LANGUAGE"), ':')) {
    if (uint16_t id = LangIdFromLocaleName(entry))
      return id;
  }
  // The first set variable decides even when unknown: LC_ALL=xx_YY with LANG=de_DE gives en-US,
  // not German.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const std::string value = env_(name);
    if (value.empty())
      continue;
    const uint16_t id = LangIdFromLocaleName(value);
    return id != 0 ? id : kLangIdEnglishUs;
  }
  return kLangIdEnglishUs;
}

}  // namespace velm
