#ifndef VELM_UI_APP_INFO_H_
#define VELM_UI_APP_INFO_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

// The builder of the page data: a JSON object whose members are kept in maps ordered by name,
// so that the text does not depend on the order of the calls. Texts are UTF-8; names are ordered
// and values are escaped by UTF-16 code units, as the pages expect.
//
// Not thread-safe: one builder is made, filled and written by one thread.
namespace velm {

// Orders UTF-8 texts as their UTF-16 forms compare unit by unit. That is byte order except
// between U+E000..U+FFFF and the characters above U+FFFF, which UTF-16 writes with surrogates
// (D800..DFFF) and so puts first.
struct Utf16CodeUnitLess {
  bool operator()(std::string_view a, std::string_view b) const;
  using is_transparent = void;
};

// A string value as the page data writes it, quotes included: \b \t \n \f \r, \" and \\ as
// two-character escapes, every UTF-16 unit above 127 as \u and four lower-case hexadecimal
// digits, everything else (other control characters and "/" too) unchanged.
std::string QuotePageDataString(std::string_view value);

class CVelmIAM_AppInfo_Imp;
class CVelmIAM_AppInfo_Array;

// What a page host's data object sees of the builder.
class VelmIAM_AppInfo {
 public:
  virtual ~VelmIAM_AppInfo() = default;
  // Both ignore an empty name; a second call with the same name replaces the value.
  virtual void SetString(const std::string& name, const std::string& value) = 0;
  virtual void SetNumber(const std::string& name, int32_t value) = 0;
  // Create an empty child owned by this object and return it. A second call with the same name
  // replaces the earlier child, which is destroyed with everything added to it.
  virtual CVelmIAM_AppInfo_Imp* AddObject(const std::string& name) = 0;
  virtual CVelmIAM_AppInfo_Array* AddArray(const std::string& name) = 0;
  virtual std::string ToJSON() const = 0;
  virtual std::string MembersToJSON() const = 0;
};

class CVelmIAM_AppInfo_Imp : public VelmIAM_AppInfo {
 public:
  CVelmIAM_AppInfo_Imp() = default;
  CVelmIAM_AppInfo_Imp(const CVelmIAM_AppInfo_Imp&) = delete;
  CVelmIAM_AppInfo_Imp& operator=(const CVelmIAM_AppInfo_Imp&) = delete;

  void SetString(const std::string& name, const std::string& value) override;
  void SetNumber(const std::string& name, int32_t value) override;
  CVelmIAM_AppInfo_Imp* AddObject(const std::string& name) override;
  CVelmIAM_AppInfo_Array* AddArray(const std::string& name) override;

  // Adopt a child built elsewhere. A null child is written as `"name": null`.
  void AdoptObject(const std::string& name, std::unique_ptr<CVelmIAM_AppInfo_Imp> child);
  void AdoptArray(const std::string& name, std::unique_ptr<CVelmIAM_AppInfo_Array> child);

  // "{}" when the object has no members, else "{" + MembersToJSON() + "}". An object that
  // holds only arrays is written with them.
  std::string ToJSON() const override;
  // Strings, numbers, objects, arrays, each group sorted by name, "," between members and no
  // blanks.
  std::string MembersToJSON() const override;

 protected:
  bool empty() const;
  // Whether members are written as `"name":value` (an object) or as bare values (an array).
  virtual bool WritesNames() const;

  std::map<std::string, std::string, Utf16CodeUnitLess> strings_;
  std::map<std::string, int32_t, Utf16CodeUnitLess> numbers_;
  std::map<std::string, std::unique_ptr<CVelmIAM_AppInfo_Imp>, Utf16CodeUnitLess> objects_;
  std::map<std::string, std::unique_ptr<CVelmIAM_AppInfo_Array>, Utf16CodeUnitLess> arrays_;
};

// The same members written as a JSON array: "[" and "]", "[]" when empty. The names only order
// the elements and are not written, so that the text stays valid JSON; give elements names that
// sort in the wanted order.
class CVelmIAM_AppInfo_Array : public CVelmIAM_AppInfo_Imp {
 public:
  std::string ToJSON() const override;

 protected:
  bool WritesNames() const override;
};

}  // namespace velm

#endif  // VELM_UI_APP_INFO_H_
