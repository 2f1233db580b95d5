#ifndef VELM_PLATFORM_LINUX_LIBXML2_READER_H_
#define VELM_PLATFORM_LINUX_LIBXML2_READER_H_

#include <memory>
#include <string>

#include "platform/xml_reader.h"

namespace velm {

// The pull reader on libxml2's xmlTextReader. Readers never touch the network
// (XML_PARSE_NONET), substitute no entities beyond the predefined ones, load no DTD and no
// external entity (a deny-all entity loader is installed process-wide), keep white space between
// elements, and with ProhibitDtd fail at a document type declaration. libxml2's own depth and
// size limits stay on. Parser messages never reach stderr: the last one is kept for
// ErrorDetail.
class Libxml2ReaderFactory : public XmlReaderFactory {
 public:
  Libxml2ReaderFactory();
  XmlResult OpenFileStream(const std::string& path,
                           std::unique_ptr<XmlInputStream>* stream) override;
  XmlResult CreateReader(std::unique_ptr<XmlPullReader>* reader) override;
};

}  // namespace velm

#endif  // VELM_PLATFORM_LINUX_LIBXML2_READER_H_
