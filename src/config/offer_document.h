#ifndef VELM_CONFIG_OFFER_DOCUMENT_H_
#define VELM_CONFIG_OFFER_DOCUMENT_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

// The vendor's offer file as text that the publishing tool can fill in: where each `file` and
// `include` element stands, the elements inside it with their values, and edits that replace
// an element's content or add elements while keeping every other byte as written.
//
// This is not the installer's reader: it sees every element whatever its conditions say, which
// is what publishing needs (each entry's file must exist for every machine). The installer's own
// reader still checks the result (configuration_lint.h). Constructs the installer refuses (a
// document type declaration, an empty-element tag inside the root, unmatched end tags) and
// constructs that would make the fill ambiguous (an entry inside an entry) are refused here too.
namespace velm {

// One element and its content.
struct OfferElement {
  std::string name;  // the local name as written
  // The byte range of the content, between the start tag's ">" and the end tag's "<".
  size_t content_begin = 0;
  size_t content_end = 0;
  // The character data of the content (entities resolved, CDATA sections as written).
  std::string value;
  // The element carries attributes (conditions that may leave it out on some machines).
  bool has_attributes = false;
  // The content is character data only (no child element, no comment).
  bool plain = true;
};

// One `file` or `include` element and the elements inside it (at any depth, in document order).
struct OfferEntry {
  bool is_include = false;
  bool has_attributes = false;
  size_t end_tag_begin = 0;  // where "</file>" starts; new elements go before it
  std::vector<OfferElement> elements;

  // The elements named `name` (ignoring letter case, as the installer matches item names).
  std::vector<const OfferElement*> Find(std::string_view name) const;
};

class OfferDocument {
 public:
  static StatusOr<OfferDocument> Parse(std::string text);

  const std::string& text() const { return text_; }
  const std::vector<OfferEntry>& entries() const { return entries_; }
  // Elements outside every entry, in document order (statedGmId, replacedBy, ...).
  const std::vector<OfferElement>& document_elements() const { return document_elements_; }
  std::vector<const OfferElement*> FindDocumentElements(std::string_view name) const;

  // Edits, applied together by Render. `escaped` is content already escaped for XML.
  void ReplaceContent(const OfferElement& element, std::string escaped);
  void AppendToEntry(const OfferEntry& entry, std::string escaped_element);
  // Adds an element right after the root element's start tag.
  void PrependToRoot(std::string escaped_element);

  // The text with every edit applied.
  std::string Render() const;

 private:
  struct Edit {
    size_t begin;
    size_t end;
    std::string replacement;
  };

  std::string text_;
  size_t root_content_begin_ = std::string::npos;
  std::vector<OfferEntry> entries_;
  std::vector<OfferElement> document_elements_;
  std::vector<Edit> edits_;
};

// `text` with "&", "<" and ">" written as entities.
std::string EscapeXmlText(std::string_view text);
// "<name>" + escaped text + "</name>".
std::string XmlElement(std::string_view name, std::string_view text);

}  // namespace velm

#endif  // VELM_CONFIG_OFFER_DOCUMENT_H_
