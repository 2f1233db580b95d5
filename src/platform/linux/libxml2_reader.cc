#include "platform/linux/libxml2_reader.h"

#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlreader.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace velm {
namespace {

// Nothing named by a document is ever loaded: not a DTD, not an external entity.
xmlParserInputPtr DenyExternalEntity(const char* /*url*/,
                                     const char* /*id*/,
                                     xmlParserCtxtPtr /*context*/) {
  return nullptr;
}

void InitializeLibxml2Once() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    xmlSetExternalEntityLoader(DenyExternalEntity);
  });
}

// Errors of the system's file API as result codes (0x8007xxxx carries the system error).
XmlResult ResultFromErrno(int error) {
  switch (error) {
    case ENOENT:
      return 0x80070002;  // file not found
    case ENOTDIR:
      return 0x80070003;  // path not found
    case EMFILE:
    case ENFILE:
      return 0x80070004;  // too many open files
    case EACCES:
    case EPERM:
    case EISDIR:
      return 0x80070005;  // access denied
    case ENOMEM:
      return kXmlErrorOutOfMemory;
    default:
      return kXmlErrorFail;
  }
}

class FdStream : public XmlInputStream {
 public:
  explicit FdStream(int fd) : fd_(fd) {}
  ~FdStream() override { close(fd_); }
  FdStream(const FdStream&) = delete;
  FdStream& operator=(const FdStream&) = delete;

  // libxml2's read callback: bytes read, 0 at the end, -1 on an error.
  static int ReadCallback(void* context, char* buffer, int length) {
    auto* stream = static_cast<FdStream*>(context);
    for (;;) {
      ssize_t n = read(stream->fd_, buffer, static_cast<size_t>(length));
      if (n >= 0)
        return static_cast<int>(n);
      if (errno != EINTR)
        return -1;
    }
  }

 private:
  int fd_;
};

class Libxml2Reader : public XmlPullReader {
 public:
  Libxml2Reader() = default;
  ~Libxml2Reader() override {
    if (reader_ != nullptr)
      xmlFreeTextReader(reader_);
  }
  Libxml2Reader(const Libxml2Reader&) = delete;
  Libxml2Reader& operator=(const Libxml2Reader&) = delete;

  XmlResult ProhibitDtd() override {
    if (reader_ != nullptr)
      return kXmlErrorUnexpected;
    prohibit_dtd_ = true;
    return kXmlOk;
  }

  XmlResult SetInput(XmlInputStream* stream) override {
    auto* fd_stream = dynamic_cast<FdStream*>(stream);
    if (fd_stream == nullptr || reader_ != nullptr)
      return kXmlErrorInvalidArgument;
    // No XML_PARSE_NOENT, XML_PARSE_DTDLOAD, XML_PARSE_DTDATTR, XML_PARSE_NOBLANKS or
    // XML_PARSE_HUGE: entities stay unexpanded, nothing is loaded, blanks are kept and the
    // parser's limits on depth and text size hold.
    reader_ = xmlReaderForIO(FdStream::ReadCallback, nullptr, fd_stream, nullptr, nullptr,
                             XML_PARSE_NONET);
    if (reader_ == nullptr)
      return kXmlErrorOutOfMemory;
    xmlTextReaderSetStructuredErrorHandler(reader_, &Libxml2Reader::OnError, this);
    return kXmlOk;
  }

  XmlResult Read(XmlNodeType* type) override {
    *type = XmlNodeType::kNone;
    if (reader_ == nullptr)
      return kXmlErrorUnexpected;
    if (failed_ != kXmlOk)
      return failed_;
    int status = xmlTextReaderRead(reader_);
    if (status == 0)
      return kXmlFalse;
    if (status < 0)
      return Fail(kXmlErrorMalformed);
    switch (xmlTextReaderNodeType(reader_)) {
      case XML_READER_TYPE_ELEMENT:
        *type = XmlNodeType::kElement;
        break;
      case XML_READER_TYPE_TEXT:
        *type = XmlNodeType::kText;
        break;
      case XML_READER_TYPE_CDATA:
        *type = XmlNodeType::kCData;
        break;
      case XML_READER_TYPE_WHITESPACE:
      case XML_READER_TYPE_SIGNIFICANT_WHITESPACE:
        *type = XmlNodeType::kWhitespace;
        break;
      case XML_READER_TYPE_END_ELEMENT:
        *type = XmlNodeType::kEndElement;
        break;
      case XML_READER_TYPE_COMMENT:
        *type = XmlNodeType::kComment;
        break;
      case XML_READER_TYPE_PROCESSING_INSTRUCTION:
        *type = XmlNodeType::kProcessingInstruction;
        break;
      case XML_READER_TYPE_DOCUMENT_TYPE:
        if (prohibit_dtd_) {
          error_detail_ = "document type declaration while DTD processing is prohibited";
          return Fail(kXmlErrorDtdProhibited);
        }
        *type = XmlNodeType::kDocumentType;
        break;
      default:
        // Entity references and other kinds the reader never needs: skipped by callers.
        *type = XmlNodeType::kNone;
        break;
    }
    return kXmlOk;
  }

  XmlResult GetLocalName(std::string* name) override {
    name->clear();
    if (reader_ == nullptr)
      return kXmlErrorUnexpected;
    const xmlChar* local = xmlTextReaderConstLocalName(reader_);
    if (local == nullptr)
      return kXmlErrorOutOfMemory;
    name->assign(reinterpret_cast<const char*>(local));
    return kXmlOk;
  }

  XmlResult GetValue(std::string* value) override {
    value->clear();
    if (reader_ == nullptr)
      return kXmlErrorUnexpected;
    const xmlChar* text = xmlTextReaderConstValue(reader_);
    // Nodes without a value (elements) give the empty text, as the system's reader does.
    if (text != nullptr)
      value->assign(reinterpret_cast<const char*>(text));
    return kXmlOk;
  }

  bool IsEmptyElement() override {
    return reader_ != nullptr && xmlTextReaderIsEmptyElement(reader_) == 1;
  }

  bool IsDefault() override { return reader_ != nullptr && xmlTextReaderIsDefault(reader_) == 1; }

  XmlResult MoveToFirstAttribute() override {
    // Only start tags carry attributes; libxml2 would also show them on the end tag.
    if (reader_ != nullptr && xmlTextReaderNodeType(reader_) == XML_READER_TYPE_END_ELEMENT) {
      return kXmlFalse;
    }
    return MoveResult(reader_ == nullptr ? -1 : xmlTextReaderMoveToFirstAttribute(reader_));
  }
  XmlResult MoveToNextAttribute() override {
    return MoveResult(reader_ == nullptr ? -1 : xmlTextReaderMoveToNextAttribute(reader_));
  }
  XmlResult MoveToElement() override {
    return MoveResult(reader_ == nullptr ? -1 : xmlTextReaderMoveToElement(reader_));
  }

  std::string ErrorDetail() override { return error_detail_; }

 private:
  static XmlResult MoveResult(int status) {
    if (status == 1)
      return kXmlOk;
    if (status == 0)
      return kXmlFalse;
    return kXmlErrorUnexpected;
  }

  XmlResult Fail(XmlResult code) {
    failed_ = code;
    return code;
  }

  static void OnError(void* context, xmlErrorPtr error) {
    if (error == nullptr || error->level < XML_ERR_ERROR)
      return;
    auto* self = static_cast<Libxml2Reader*>(context);
    std::string message = error->message != nullptr ? error->message : "unknown error";
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
      message.pop_back();
    }
    self->error_detail_ = "line " + std::to_string(error->line) + ": " + message;
  }

  xmlTextReaderPtr reader_ = nullptr;
  bool prohibit_dtd_ = false;
  XmlResult failed_ = kXmlOk;
  std::string error_detail_;
};

}  // namespace

Libxml2ReaderFactory::Libxml2ReaderFactory() {
  InitializeLibxml2Once();
}

XmlResult Libxml2ReaderFactory::OpenFileStream(const std::string& path,
                                               std::unique_ptr<XmlInputStream>* stream) {
  stream->reset();
  // Reading only. Linux has no share modes; writers of our own replace files by renaming, so
  // the descriptor keeps seeing the content it opened.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0)
    return ResultFromErrno(errno);
  // Only plain files: a folder fails here, and a pipe or device could block or never end.
  struct stat info {};
  int error = 0;
  if (fstat(fd, &info) != 0) {
    error = errno;
  } else if (S_ISDIR(info.st_mode)) {
    error = EISDIR;
  } else if (!S_ISREG(info.st_mode)) {
    error = EACCES;
  }
  if (error != 0) {
    close(fd);
    return ResultFromErrno(error);
  }
  *stream = std::make_unique<FdStream>(fd);
  return kXmlOk;
}

XmlResult Libxml2ReaderFactory::CreateReader(std::unique_ptr<XmlPullReader>* reader) {
  *reader = std::make_unique<Libxml2Reader>();
  return kXmlOk;
}

}  // namespace velm
