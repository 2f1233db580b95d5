/*
 * Reads an offer document with a small XML scanner that records byte offsets into the kept text
 * instead of building a tree: each file or include entry with the elements nested in it, the
 * elements outside any entry, and where the root's content starts. Parse walks the text once and
 * keeps a stack of open elements that point into those flat lists by index. Character data and
 * CDATA go into the innermost open non-entry element's value. Edit methods only queue byte ranges
 * with replacement text, and Render applies them all in offset order over the untouched original,
 * so every byte outside an edit stays as written.
 */
#include "config/offer_document.h"

#include <algorithm>

#include "platform/strings.h"

namespace velm {
namespace {

// Callers pass `at` below the text's size; compare clamps the count to what remains, so a `what`
// running past the end simply does not match.
bool StartsAt(const std::string& text, size_t at, std::string_view what) {
  return text.compare(at, what.size(), what) == 0;
}

bool IsXmlSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A name runs until a blank, '/', '>' or '='; any other byte, quotes included, stays part of it.
bool IsNameEnd(char c) {
  return IsXmlSpace(c) || c == '/' || c == '>' || c == '=';
}

// Picks one to four UTF-8 bytes by the code point's range; DecodeText only passes 1..0x10FFFF,
// which fits the four-byte form. Example: 0xE9 is below 0x800, so it becomes 0xC0|3 = 0xC3 and
// 0x80|0x29 = 0xA9.
void AppendUtf8(unsigned long code, std::string* out) {
  if (code < 0x80) {
    *out += static_cast<char>(code);
  } else if (code < 0x800) {
    *out += static_cast<char>(0xC0 | (code >> 6));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    *out += static_cast<char>(0xE0 | (code >> 12));
    *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (code >> 18));
    *out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Resolves the predefined and numeric character references of character data.
bool DecodeText(std::string_view raw, std::string* out) {
  // Copies bytes and resolves each "&...;" in place; the first reference it cannot resolve returns
  // false, leaving `out` partly written.
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '&') {
      *out += raw[i];
      continue;
    }
    // The reference ends at the next ';' anywhere after the '&', so an '&' with no later ';' fails
    // the whole text.
    const size_t semicolon = raw.find(';', i);
    if (semicolon == std::string_view::npos)
      return false;
    // The text between '&' and ';', e.g. "amp" for "&amp;" or "#x41" for "&#x41;".
    const std::string_view name = raw.substr(i + 1, semicolon - i - 1);
    if (name == "lt") {
      *out += '<';
    } else if (name == "gt") {
      *out += '>';
    } else if (name == "amp") {
      *out += '&';
    } else if (name == "quot") {
      *out += '"';
    } else if (name == "apos") {
      *out += '\'';
    } else if (name.size() >= 2 && name[0] == '#') {
      // Only a lower-case 'x' marks hex; "&#X41;" is read as decimal and fails on the 'X'.
      const bool hex = name[1] == 'x';
      const std::string_view digits = name.substr(hex ? 2 : 1);
      // Eight digits, even FFFFFFFF, fit an unsigned long of at least 32 bits, so the range check
      // below sees the true value.
      if (digits.empty() || digits.size() > 8)
        return false;
      unsigned long code = 0;
      for (char c : digits) {
        int digit = -1;
        if (c >= '0' && c <= '9')
          digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
          digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
          digit = c - 'A' + 10;
        if (digit < 0)
          return false;
        // Example: "#x41" gives digits "41", then 4, then 4*16+1 = 65, which is appended as 'A'.
        code = code * (hex ? 16 : 10) + static_cast<unsigned long>(digit);
      }
      // Zero and values past the last Unicode code point are refused.
      if (code == 0 || code > 0x10FFFF)
        return false;
      AppendUtf8(code, out);
    } else {
      // Any other named reference, such as "&nbsp;", is unknown here and fails the text.
      return false;
    }
    // Resume on the ';'; the loop's ++i then steps past it.
    i = semicolon;
  }
  return true;
}

// "x:include" gives "include"; a name without a colon is returned whole.
std::string LocalName(const std::string& qualified) {
  const size_t colon = qualified.find(':');
  return colon == std::string::npos ? qualified : qualified.substr(colon + 1);
}

// Entries are recognised by local name in any letter case, so "File" and "x:include" both open an
// entry.
bool IsEntryName(const std::string& local) {
  return EqualsIgnoreCase(local, "file") || EqualsIgnoreCase(local, "include");
}

// The elements named `name`, ignoring letter case as the installer matches item names.
std::vector<const OfferElement*> FindNamed(const std::vector<OfferElement>& elements,
                                           std::string_view name) {
  // The pointers address `elements` itself and stay valid only while that vector is left
  // unchanged.
  std::vector<const OfferElement*> found;
  for (const OfferElement& element : elements) {
    if (EqualsIgnoreCase(element.name, name))
      found.push_back(&element);
  }
  return found;
}

}  // namespace

std::vector<const OfferElement*> OfferEntry::Find(std::string_view name) const {
  return FindNamed(elements, name);
}

std::vector<const OfferElement*> OfferDocument::FindDocumentElements(std::string_view name) const {
  return FindNamed(document_elements_, name);
}

// On failure the partly built document is discarded; on success every recorded offset refers to
// text_.
StatusOr<OfferDocument> OfferDocument::Parse(std::string text) {
  OfferDocument doc;
  // The document owns its text; every offset recorded below indexes this copy, which Render later
  // splices.
  doc.text_ = std::move(text);
  const std::string& t = doc.text_;

  // An open element: its qualified name and where its record lives (none for an entry itself).
  struct Open {
    std::string qualified;
    // True for a file or include element, whose own record is the OfferEntry rather than an
    // OfferElement.
    bool is_entry = false;
    bool in_entry_list = false;  // the record is in the current entry, else in the document's
    // Position of the record in the list that in_entry_list selects.
    size_t index = 0;
  };
  // Open elements, innermost last; an end tag must match the top exactly.
  std::vector<Open> stack;
  // Entries cannot nest, so while this is set the open entry is always entries_.back().
  bool in_entry = false;
  bool root_seen = false;
  size_t i = 0;
  auto fail = [&](const std::string& what) {
    const long line = 1 + std::count(t.begin(), t.begin() + static_cast<long>(i), '\n');
    return Status::Error("line " + std::to_string(line) + ": " + what);
  };
  // Records are addressed by index while they are open, because the vectors grow.
  auto record = [&](const Open& open) -> OfferElement& {
    // Only entries_.back() can hold open records, because an entry is appended when it opens and
    // no other entry opens until it closes.
    return open.in_entry_list ? doc.entries_.back().elements[open.index]
                              : doc.document_elements_[open.index];
  };
  // Character data goes to the innermost open element; it is dropped before and after the root and
  // directly inside a file or include element.
  auto innermost = [&]() -> OfferElement* {
    if (stack.empty() || stack.back().is_entry)
      return nullptr;
    return &record(stack.back());
  };
  // Called when a child element or comment opens, so the enclosing element no longer counts as
  // plain text.
  auto mark_not_plain = [&] {
    if (OfferElement* element = innermost())
      element->plain = false;
  };

  while (i < t.size()) {
    // Character data runs up to the next '<' or the end of the text and is decoded before it is
    // appended.
    if (t[i] != '<') {
      size_t next = t.find('<', i);
      if (next == std::string::npos)
        next = t.size();
      std::string decoded;
      if (!DecodeText(std::string_view(t).substr(i, next - i), &decoded))
        return fail("a character reference the installer does not know");
      if (OfferElement* element = innermost())
        element->value += decoded;
      i = next;
      continue;
    }
    // Processing instructions, the XML declaration among them, are skipped and leave `plain` as it
    // is.
    if (StartsAt(t, i, "<?")) {
      const size_t end = t.find("?>", i);
      if (end == std::string::npos)
        return fail("unterminated processing instruction");
      i = end + 2;
      continue;
    }
    if (StartsAt(t, i, "<!--")) {
      // The search starts after "<!--", so the opener's own dashes cannot count as its end.
      const size_t end = t.find("-->", i + 4);
      if (end == std::string::npos)
        return fail("unterminated comment");
      // A comment inside an element makes it not plain, and publishing then refuses to read or
      // fill that element.
      mark_not_plain();
      i = end + 3;
      continue;
    }
    if (StartsAt(t, i, "<![CDATA[")) {
      const size_t end = t.find("]]>", i + 9);
      if (end == std::string::npos)
        return fail("unterminated CDATA section");
      // CDATA content is added verbatim, with no reference decoding, and leaves the element plain.
      if (OfferElement* element = innermost())
        element->value += t.substr(i + 9, end - i - 9);
      i = end + 3;
      continue;
    }
    // Tested after comments and CDATA, so only other "<!" forms, such as a DOCTYPE, reach this
    // check.
    if (StartsAt(t, i, "<!"))
      return fail("a document type declaration (the installer refuses it)");

    // The end tag's name is compared exactly as written, with its prefix and letter case.
    if (StartsAt(t, i, "</")) {
      size_t j = i + 2;
      while (j < t.size() && !IsNameEnd(t[j]))
        ++j;
      const std::string qualified = t.substr(i + 2, j - i - 2);
      while (j < t.size() && IsXmlSpace(t[j]))
        ++j;
      if (j >= t.size() || t[j] != '>')
        return fail("malformed end tag");
      if (stack.empty() || stack.back().qualified != qualified)
        return fail("end tag </" + qualified + "> does not close the open element");
      // For an entry, the end tag's '<' becomes the insertion point for AppendToEntry.
      if (stack.back().is_entry) {
        doc.entries_.back().end_tag_begin = i;
        in_entry = false;
      } else {
        // content_end is the end tag's '<', so content_begin..content_end covers exactly the bytes
        // ReplaceContent swaps.
        record(stack.back()).content_end = i;
      }
      stack.pop_back();
      i = j + 1;
      continue;
    }

    // A start tag.
    size_t j = i + 1;
    while (j < t.size() && !IsNameEnd(t[j]))
      ++j;
    const std::string qualified = t.substr(i + 1, j - i - 1);
    if (qualified.empty())
      return fail("malformed start tag");
    bool has_attributes = false;
    bool empty_element = false;
    // Attributes are checked and skipped; only the fact that one was present is kept, not its name
    // or value.
    for (;;) {
      while (j < t.size() && IsXmlSpace(t[j]))
        ++j;
      if (j >= t.size())
        return fail("unterminated start tag <" + qualified + ">");
      if (t[j] == '>')
        break;
      if (StartsAt(t, j, "/>")) {
        empty_element = true;
        // Leaves `j` on the '>' of "/>", so the shared step below moves past it.
        ++j;
        break;
      }
      const size_t name_begin = j;
      while (j < t.size() && !IsNameEnd(t[j]))
        ++j;
      while (j < t.size() && IsXmlSpace(t[j]))
        ++j;
      // `j == name_begin` catches an attribute without a name, such as a bare '='.
      if (j == name_begin || j >= t.size() || t[j] != '=')
        return fail("malformed attribute in <" + qualified + ">");
      ++j;
      while (j < t.size() && IsXmlSpace(t[j]))
        ++j;
      if (j >= t.size() || (t[j] != '"' && t[j] != '\''))
        return fail("unquoted attribute value in <" + qualified + ">");
      // The value ends at the next matching quote; whatever lies inside, '<' and '&' included,
      // goes unchecked.
      const size_t close = t.find(t[j], j + 1);
      if (close == std::string::npos)
        return fail("unterminated attribute value in <" + qualified + ">");
      has_attributes = true;
      j = close + 1;
    }
    i = j + 1;  // past ">"
    // Any element that opens when the stack is empty after a root was seen is a second root.
    if (stack.empty() && root_seen)
      return fail("a second root element <" + qualified + ">");
    const bool is_root = stack.empty();
    root_seen = true;
    // An empty-element root sets root_seen but creates no record and leaves root_content_begin_ at
    // npos.
    if (empty_element) {
      if (!is_root) {
        return fail("empty-element tag <" + qualified +
                    "/> (the installer refuses it; write a start and an end tag)");
      }
      continue;
    }
    // The root's content starts right after its '>', where PrependToRoot inserts.
    if (is_root)
      doc.root_content_begin_ = i;
    // Runs before the new element is pushed, so it marks the enclosing element.
    mark_not_plain();
    const std::string local = LocalName(qualified);
    Open open;
    open.qualified = qualified;
    // A root named file or include is an ordinary document element, not an entry.
    if (IsEntryName(local) && !is_root) {
      if (in_entry)
        return fail("<" + qualified + "> inside another file or include element");
      OfferEntry entry;
      entry.is_include = EqualsIgnoreCase(local, "include");
      entry.has_attributes = has_attributes;
      doc.entries_.push_back(std::move(entry));
      in_entry = true;
      open.is_entry = true;
    } else {
      OfferElement element;
      element.name = local;
      element.content_begin = i;
      element.has_attributes = has_attributes;
      // Elements at any depth inside an entry go to that entry's list; all the others go to the
      // document's list, the root included.
      std::vector<OfferElement>& list =
          in_entry ? doc.entries_.back().elements : doc.document_elements_;
      open.in_entry_list = in_entry;
      // The index is taken before push_back; a pointer would dangle once the vector reallocates.
      open.index = list.size();
      list.push_back(std::move(element));
    }
    stack.push_back(std::move(open));
  }
  if (!stack.empty())
    return fail("<" + stack.back().qualified + "> is never closed");
  if (!root_seen)
    return fail("no root element");
  return doc;
}

// Offsets come from the element's record, so the element must come from this document's own Parse.
void OfferDocument::ReplaceContent(const OfferElement& element, std::string escaped) {
  edits_.push_back({element.content_begin, element.content_end, std::move(escaped)});
}

void OfferDocument::AppendToEntry(const OfferEntry& entry, std::string escaped_element) {
  // After the entry's last element, indented like it: "<name>a</name>\n    <size>..</size>".
  size_t at = entry.end_tag_begin;
  // Backs over the blanks before the entry's end tag, so the new element follows the last content
  // and keeps that whitespace after it.
  while (at > 0 && IsXmlSpace(text_[at - 1]))
    --at;
  std::string indent;
  if (!entry.elements.empty()) {
    // The indent is the blank run before the start tag of the entry's first element: "\n
    // <name>" yields "\n    ", which puts the new element on its own line at the same depth.
    size_t tag = text_.rfind('<', entry.elements.front().content_begin - 1);
    size_t ws = tag;
    while (ws > 0 && IsXmlSpace(text_[ws - 1]))
      --ws;
    indent = text_.substr(ws, tag - ws);
  }
  // An edit whose begin equals its end is a pure insertion.
  edits_.push_back({at, at, indent + escaped_element});
}

void OfferDocument::PrependToRoot(std::string escaped_element) {
  edits_.push_back({root_content_begin_, root_content_begin_, std::move(escaped_element)});
}

std::string OfferDocument::Render() const {
  // Works on a sorted copy, so Render stays const and can run again; stable_sort keeps insertions
  // at the same offset in the order they were queued.
  std::vector<Edit> edits = edits_;
  std::stable_sort(edits.begin(), edits.end(),
                   [](const Edit& a, const Edit& b) { return a.begin < b.begin; });
  std::string out;
  size_t at = 0;
  for (const Edit& edit : edits) {
    // Copies the untouched bytes from the previous edit's end up to this edit's begin, then writes
    // the replacement.
    out.append(text_, at, edit.begin - at);
    out += edit.replacement;
    at = edit.end;
  }
  out.append(text_, at, std::string::npos);
  return out;
}

// Quotes are left as they are, so the output suits element content only, not attribute values.
std::string EscapeXmlText(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The name is written as given, without escaping.
std::string XmlElement(std::string_view name, std::string_view text) {
  return "<" + std::string(name) + ">" + EscapeXmlText(text) + "</" + std::string(name) + ">";
}

}  // namespace velm
