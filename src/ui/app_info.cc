/*
 * Implements the page data builder. Strings, numbers, child objects and arrays are kept in maps
 * ordered by UTF-16 code units, and ToJSON writes them in that order. QuotePageDataString converts
 * each string value to UTF-16 and escapes it unit by unit. MembersToJSON writes the four groups in
 * turn. The array class reuses it with WritesNames returning false, so only the values appear
 * between brackets.
 */
#include "ui/app_info.h"

#include "platform/strings.h"

namespace velm {
namespace {

// Lead bytes of UTF-8 sequences for U+E000..U+FFFF, and for the characters above U+FFFF.
bool LeadsBmpAboveSurrogates(unsigned char c) {
  return c == 0xEE || c == 0xEF;
}
bool LeadsSupplementary(unsigned char c) {
  return c >= 0xF0 && c <= 0xF4;
}

void AppendHex4(unsigned value, std::string* out) {
  static const char kDigits[] = "0123456789abcdef";
  out->append("\\u");
  for (int shift = 12; shift >= 0; shift -= 4)
    out->push_back(kDigits[(value >> shift) & 0xF]);
}

}  // namespace

// For example, with U+FFFD (EF BF BD) against U+1F600 (F0 9F 98 80), the bytes give EF < F0.
// UTF-16 instead compares FFFD with the surrogate D83D, so this returns false and the
// supplementary text sorts first.
bool Utf16CodeUnitLess::operator()(std::string_view a, std::string_view b) const {
  const size_t common = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < common; ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x == y)
      continue;
    // The texts agree up to here, so in valid UTF-8 both bytes start a character.
    if (LeadsBmpAboveSurrogates(x) && LeadsSupplementary(y))
      return false;
    if (LeadsSupplementary(x) && LeadsBmpAboveSurrogates(y))
      return true;
    return x < y;
  }
  // A proper prefix sorts first, and equal texts give false, as a strict order needs.
  return a.size() < b.size();
}

std::string QuotePageDataString(std::string_view value) {
  std::string out = "\"";
  for (char16_t unit : Utf8ToUtf16(value)) {
    switch (unit) {
      case u'\b':
        out.append("\\b");
        break;
      case u'\t':
        out.append("\\t");
        break;
      case u'\n':
        out.append("\\n");
        break;
      case u'\f':
        out.append("\\f");
        break;
      case u'\r':
        out.append("\\r");
        break;
      case u'"':
        out.append("\\\"");
        break;
      case u'\\':
        out.append("\\\\");
        break;
      default:
        if (unit > 127) {
          AppendHex4(unit, &out);
        } else {
          out.push_back(static_cast<char>(unit));
        }
    }
  }
  out.push_back('"');
  return out;
}

void CVelmIAM_AppInfo_Imp::SetString(const std::string& name, const std::string& value) {
  if (name.empty())
    return;
  strings_[name] = value;
}

void CVelmIAM_AppInfo_Imp::SetNumber(const std::string& name, int32_t value) {
  if (name.empty())
    return;
  numbers_[name] = value;
}

CVelmIAM_AppInfo_Imp* CVelmIAM_AppInfo_Imp::AddObject(const std::string& name) {
  // operator[] inserts the slot if it is absent. Assigning destroys any earlier child under that
  // name, which invalidates pointers returned for it before.
  auto& slot = objects_[name];
  slot = std::make_unique<CVelmIAM_AppInfo_Imp>();
  return slot.get();
}

CVelmIAM_AppInfo_Array* CVelmIAM_AppInfo_Imp::AddArray(const std::string& name) {
  auto& slot = arrays_[name];
  slot = std::make_unique<CVelmIAM_AppInfo_Array>();
  return slot.get();
}

void CVelmIAM_AppInfo_Imp::AdoptObject(const std::string& name,
                                       std::unique_ptr<CVelmIAM_AppInfo_Imp> child) {
  objects_[name] = std::move(child);
}

void CVelmIAM_AppInfo_Imp::AdoptArray(const std::string& name,
                                      std::unique_ptr<CVelmIAM_AppInfo_Array> child) {
  arrays_[name] = std::move(child);
}

bool CVelmIAM_AppInfo_Imp::empty() const {
  return strings_.empty() && numbers_.empty() && objects_.empty() && arrays_.empty();
}

std::string CVelmIAM_AppInfo_Imp::ToJSON() const {
  // Empty means all four maps are empty; a null child still counts as a member.
  if (empty())
    return "{}";
  return "{" + MembersToJSON() + "}";
}

bool CVelmIAM_AppInfo_Imp::WritesNames() const {
  return true;
}

std::string CVelmIAM_AppInfo_Imp::MembersToJSON() const {
  std::string out;
  // Starts a member: the separator, then `"name":` in an object.
  auto start = [&](const std::string& name) {
    if (!out.empty())
      out.push_back(',');
    // Arrays return false here, so the same loops write bare values separated by commas.
    if (WritesNames())
      out.append("\"").append(name).append("\":");
  };
  for (const auto& [name, value] : strings_) {
    start(name);
    out.append(QuotePageDataString(value));
  }
  for (const auto& [name, value] : numbers_) {
    start(name);
    out.append(std::to_string(value));
  }
  // A missing child keeps the one blank of the format: `"name": null`.
  auto append_child = [&](const std::string& name, const VelmIAM_AppInfo* child) {
    start(name);
    if (child != nullptr) {
      out.append(child->ToJSON());
    } else {
      // The blank before null appears only in objects; an array writes a bare null.
      out.append(WritesNames() ? " null" : "null");
    }
  };
  for (const auto& [name, child] : objects_)
    append_child(name, child.get());
  for (const auto& [name, child] : arrays_)
    append_child(name, child.get());
  return out;
}

std::string CVelmIAM_AppInfo_Array::ToJSON() const {
  if (empty())
    return "[]";
  return "[" + MembersToJSON() + "]";
}

bool CVelmIAM_AppInfo_Array::WritesNames() const {
  return false;
}

}  // namespace velm
