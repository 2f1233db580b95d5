/*
 * Tests the libxml2 pull reader through its factory. Each test writes a document to a temporary
 * file, opens it as a stream and creates a reader with DTD processing prohibited. It then flattens
 * the node sequence into strings and compares them with the expected list. The fixture holds the
 * stream in stream_ because the reader is given only a raw pointer to it. Further checks cover the
 * codes returned for a document type, for malformed input and for files that cannot be opened.
 */
#include "platform/linux/libxml2_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace velm {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class Libxml2ReaderTest : public ::testing::Test {
 protected:
  // Opens `document` with DTD processing prohibited.
  std::unique_ptr<XmlPullReader> Open(const std::string& document) {
    testing::WriteFile(temp_.Child("doc.xml"), document);
    EXPECT_EQ(factory_.OpenFileStream(temp_.Child("doc.xml"), &stream_), kXmlOk);
    std::unique_ptr<XmlPullReader> reader;
    EXPECT_EQ(factory_.CreateReader(&reader), kXmlOk);
    EXPECT_EQ(reader->ProhibitDtd(), kXmlOk);
    EXPECT_EQ(reader->SetInput(stream_.get()), kXmlOk);
    return reader;
  }

  // Every node as "type:name=value", elements with their attributes and "/" when empty.
  std::vector<std::string> Nodes(XmlPullReader* reader, XmlResult* end) {
    std::vector<std::string> nodes;
    XmlNodeType type;
    // Reads until Read returns anything but kXmlOk and leaves that code in *end, so the caller can
    // tell a clean end (kXmlFalse) from a failure.
    while ((*end = reader->Read(&type)) == kXmlOk) {
      std::string name, value;
      // The node type is written as its numeric enum value: the expected lists below use 1 for an
      // element and 15 for an end element.
      std::string node = std::to_string(static_cast<int>(type)) + ":";
      if (type == XmlNodeType::kElement || type == XmlNodeType::kEndElement) {
        reader->GetLocalName(&name);
        node += name;
        if (type == XmlNodeType::kElement && reader->IsEmptyElement())
          node += "/";
        for (XmlResult r = reader->MoveToFirstAttribute(); r == kXmlOk;
             r = reader->MoveToNextAttribute()) {
          reader->GetLocalName(&name);
          reader->GetValue(&value);
          EXPECT_FALSE(reader->IsDefault());
          node += " " + name + "=" + value;
        }
        // Moves the cursor from the last attribute back to the element before the next Read.
        reader->MoveToElement();
      } else {
        reader->GetValue(&value);
        node += value;
      }
      nodes.push_back(node);
    }
    return nodes;
  }

  testing::ScopedTempDir temp_;
  Libxml2ReaderFactory factory_;
  std::unique_ptr<XmlInputStream> stream_;
};

TEST_F(Libxml2ReaderTest, DeliversNodesAsThePullReaderDoes) {
  auto reader = Open(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- c -->\n"
      "<r a=\"1\" B=\"x&amp;y\">\n <e/><t> v \xC3\xA4 </t><![CDATA[<d>]]><?p q?></r>");
  XmlResult end = kXmlOk;
  EXPECT_THAT(Nodes(reader.get(), &end),
              ElementsAre("8: c ", "1:r a=1 B=x&y", "13:\n ", "1:e/", "1:t", "3: v \xC3\xA4 ",
                          "15:t", "4:<d>", "7:q", "15:r"));
  EXPECT_EQ(end, kXmlFalse);
}

TEST_F(Libxml2ReaderTest, RefusesDocumentTypesAndReportsBrokenDocuments) {
  XmlResult end = kXmlOk;
  // The document type declares an external entity; with ProhibitDtd the first Read fails with
  // kXmlErrorDtdProhibited and yields no node.
  auto doctype = Open("<!DOCTYPE r [<!ENTITY e SYSTEM \"/etc/passwd\">]><r>&e;</r>");
  EXPECT_THAT(Nodes(doctype.get(), &end), ::testing::IsEmpty());
  EXPECT_EQ(end, kXmlErrorDtdProhibited);

  auto broken = Open("<r>\n<a></b></r>");
  Nodes(broken.get(), &end);
  EXPECT_EQ(end, kXmlErrorMalformed);
  EXPECT_THAT(broken->ErrorDetail(), HasSubstr("line 2"));
  // The reader stays failed.
  XmlNodeType type;
  EXPECT_EQ(broken->Read(&type), kXmlErrorMalformed);
}

TEST_F(Libxml2ReaderTest, OpeningFailuresCarryTheSystemError) {
  std::unique_ptr<XmlInputStream> stream;
  // A missing file and a directory each give their own fixed code, and the output stream is left
  // null.
  EXPECT_EQ(factory_.OpenFileStream(temp_.Child("missing.xml"), &stream), 0x80070002u);
  EXPECT_EQ(factory_.OpenFileStream(temp_.path(), &stream), 0x80070005u);
  EXPECT_EQ(stream, nullptr);
}

}  // namespace
}  // namespace velm
