#ifndef VELM_PLATFORM_XML_READER_H_
#define VELM_PLATFORM_XML_READER_H_

#include <cstdint>
#include <memory>
#include <string>

namespace velm {

// Node kinds of the pull reader, numbered as the system's XML reader numbers them.
enum class XmlNodeType {
  kNone = 0,
  kElement = 1,
  kAttribute = 2,
  kText = 3,
  kCData = 4,
  kProcessingInstruction = 7,
  kComment = 8,
  kDocumentType = 10,
  kWhitespace = 13,
  kEndElement = 15,
  kXmlDeclaration = 17,
};

// Results in the style of the system's result codes: 0 success, 1 "nothing (more)" (end of
// input, no further attribute), anything else a failure whose code the caller logs.
using XmlResult = uint32_t;
inline constexpr XmlResult kXmlOk = 0;
inline constexpr XmlResult kXmlFalse = 1;
inline constexpr XmlResult kXmlErrorFail = 0x80004005;
inline constexpr XmlResult kXmlErrorOutOfMemory = 0x8007000E;
inline constexpr XmlResult kXmlErrorInvalidArgument = 0x80070057;
inline constexpr XmlResult kXmlErrorUnexpected = 0x8000FFFF;
// The document is not well-formed.
inline constexpr XmlResult kXmlErrorMalformed = 0xC00CEE01;
// The document has a document type declaration while DTD processing is prohibited.
inline constexpr XmlResult kXmlErrorDtdProhibited = 0xC00CEE3A;

inline bool XmlFailed(XmlResult result) {
  return result != kXmlOk && result != kXmlFalse;
}

// An opened input file. Only the factory that made it knows what is inside.
class XmlInputStream {
 public:
  virtual ~XmlInputStream() = default;
};

// A forward-only XML reader that hands out one node at a time. Texts are UTF-8. An element
// written as an empty-element tag ("<a/>") is reported with IsEmptyElement and gets no
// end-element node. Not thread-safe; one reader per document.
class XmlPullReader {
 public:
  virtual ~XmlPullReader() = default;

  // Makes a document type declaration a reading error. Call before SetInput.
  virtual XmlResult ProhibitDtd() = 0;
  // Starts reading `stream`, which must outlive the reader.
  virtual XmlResult SetInput(XmlInputStream* stream) = 0;

  // Moves to the next node: kXmlOk with its kind, kXmlFalse at the end of input, else the
  // error that stopped reading (the reader is then unusable).
  virtual XmlResult Read(XmlNodeType* type) = 0;

  // The local name of the current element, end element or attribute.
  virtual XmlResult GetLocalName(std::string* name) = 0;
  // The value of the current text, CDATA, white space or attribute node.
  virtual XmlResult GetValue(std::string* value) = 0;
  // Whether the current element was written as an empty-element tag.
  virtual bool IsEmptyElement() = 0;
  // Whether the current attribute comes from a declared default rather than the document.
  virtual bool IsDefault() = 0;

  // Attribute walk of the current element: kXmlOk when positioned on an attribute, kXmlFalse
  // when there is none (left).
  virtual XmlResult MoveToFirstAttribute() = 0;
  virtual XmlResult MoveToNextAttribute() = 0;
  // Back from an attribute to its element.
  virtual XmlResult MoveToElement() = 0;

  // A human-readable description of the last reading error (with its line where known), for
  // the log; empty when there is none.
  virtual std::string ErrorDetail() = 0;
};

// Makes input streams and readers. Thread-safe.
class XmlReaderFactory {
 public:
  virtual ~XmlReaderFactory() = default;
  // Opens `path` for reading; others may read the file but not write it while it is open.
  virtual XmlResult OpenFileStream(const std::string& path,
                                   std::unique_ptr<XmlInputStream>* stream) = 0;
  // A reader configured never to reach the network or load anything the document names.
  virtual XmlResult CreateReader(std::unique_ptr<XmlPullReader>* reader) = 0;
};

}  // namespace velm

#endif  // VELM_PLATFORM_XML_READER_H_
