/*
 * Tests OfferDocument end to end. One test parses a document that mixes a declaration, a comment,
 * a namespace prefix, attributes, entities and CDATA, then queues edits and compares the rendered
 * text byte for byte. The other feeds a table of refused inputs and checks that each error message
 * contains an expected phrase, and that an empty-element root parses as a document without
 * entries.
 */
#include "config/offer_document.h"

#include <gtest/gtest.h>

namespace velm {
namespace {

TEST(OfferDocumentTest, FindsEntriesAndTheirElementsWhateverTheirConditions) {
  const std::string text =
      "<?xml version=\"1.0\"?>\n<!-- offer -->\n<configuration>\n"
      "  <statedGmId>gm1</statedGmId>\n"
      "  <file case=\"A\">\n    <name>a&amp;b.exe</name>\n    <md5></md5>\n"
      "    <size lang='x'>1</size>\n    <cmdLine><![CDATA[/S <q>]]></cmdLine>\n  </file>\n"
      "  <x:include xmlns:x=\"u\"><gmid>other</gmid></x:include>\n"
      "</configuration>\n";
  StatusOr<OfferDocument> doc = OfferDocument::Parse(text);
  ASSERT_TRUE(doc.ok()) << doc.status().message();
  ASSERT_EQ(doc->entries().size(), 2u);
  const OfferEntry& file = doc->entries()[0];
  EXPECT_FALSE(file.is_include);
  EXPECT_TRUE(file.has_attributes);
  // Find ignores letter case, and the value has its references resolved: "a&amp;b.exe" reads back
  // as "a&b.exe".
  EXPECT_EQ(file.Find("NAME")[0]->value, "a&b.exe");
  // CDATA content reaches the value with its '<' unescaped.
  EXPECT_EQ(file.Find("cmdline")[0]->value, "/S <q>");
  EXPECT_TRUE(file.Find("size")[0]->has_attributes);
  EXPECT_TRUE(doc->entries()[1].is_include);
  EXPECT_EQ(doc->entries()[1].Find("gmid")[0]->value, "other");
  // The root itself also sits among the document elements, but only statedGmId matches this name.
  EXPECT_EQ(doc->FindDocumentElements("statedgmid")[0]->value, "gm1");

  // Edits keep every other byte; a new element is indented like the entry's others.
  doc->ReplaceContent(*file.Find("md5")[0], "0123");
  // The empty md5 gets an insertion over a zero-length range; the size swaps "1" for "42" and
  // keeps its attribute.
  doc->ReplaceContent(*file.Find("size")[0], "42");
  doc->AppendToEntry(file, XmlElement("externalUrlHash", "ab"));
  // Lands right after "<configuration>", before its line break, with the text escaped.
  doc->PrependToRoot(XmlElement("replacedBy", "<x>"));
  // The expected text differs from the input only at the four edited places.
  EXPECT_EQ(doc->Render(),
            "<?xml version=\"1.0\"?>\n<!-- offer -->\n<configuration>"
            "<replacedBy>&lt;x&gt;</replacedBy>\n"
            "  <statedGmId>gm1</statedGmId>\n"
            "  <file case=\"A\">\n    <name>a&amp;b.exe</name>\n    <md5>0123</md5>\n"
            "    <size lang='x'>42</size>\n    <cmdLine><![CDATA[/S <q>]]></cmdLine>\n"
            "    <externalUrlHash>ab</externalUrlHash>\n  </file>\n"
            "  <x:include xmlns:x=\"u\"><gmid>other</gmid></x:include>\n"
            "</configuration>\n");
}

TEST(OfferDocumentTest, RefusesWhatTheInstallerOrTheFillCannotTake) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"<!DOCTYPE c><c></c>", "document type declaration"},
      {"<c><file><name/></file></c>", "empty-element tag"},
      {"<c><file><name>a</file></name></c>", "does not close"},
      {"<c><file><file></file></file></c>", "inside another"},
      {"<c><file><name>a&nbsp;</name></file></c>", "character reference"},
      {"<c><file>", "never closed"},
      {"<c></c><d></d>", "second root"},
      {"<c a=b></c>", "unquoted"},
      {"", "no root"},
  };
  for (const auto& c : cases) {
    StatusOr<OfferDocument> doc = OfferDocument::Parse(c.text);
    // Every input in the table must fail, and its message must contain the listed phrase.
    ASSERT_FALSE(doc.ok()) << c.text;
    EXPECT_NE(doc.status().message().find(c.error), std::string::npos)
        << c.text << ": " << doc.status().message();
  }
  // A root written as an empty-element tag is a document without entries, as for the installer.
  StatusOr<OfferDocument> empty = OfferDocument::Parse("<configuration/>");
  // The empty-element root parses even though no root content offset was recorded.
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->entries().empty());
}

}  // namespace
}  // namespace velm
