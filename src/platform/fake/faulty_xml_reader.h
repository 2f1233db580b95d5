/*
 * Fault injection for XML reading. FaultyXmlReaderFactory passes calls to a real factory, and each
 * reader it creates wraps the real reader. A test picks one Step and an XmlResult code, and every
 * call that Step names returns that code instead of reaching the real object. The wrapper tracks
 * whether the cursor sits on an attribute, because the same GetValue call counts as
 * kAttributeValue or kTextValue depending on that position. Read and MoveToElement clear that
 * state, and a successful attribute move sets it.
 */
#ifndef VELM_PLATFORM_FAKE_FAULTY_XML_READER_H_
#define VELM_PLATFORM_FAKE_FAULTY_XML_READER_H_

#include <memory>
#include <string>

#include "platform/xml_reader.h"

namespace velm {

// Wraps a real reader factory and makes one step fail with a chosen code, so that tests reach
// the failures a healthy reader never produces.
class FaultyXmlReaderFactory : public XmlReaderFactory {
 public:
  enum class Step {
    kNone,
    kOpenStream,
    kCreateReader,
    kProhibitDtd,
    kSetInput,
    kLocalName,       // of an element or end element
    kAttributeValue,  // GetValue while on an attribute
    kAttributeWalk,   // MoveToFirstAttribute / MoveToNextAttribute
    kTextValue,       // GetValue while on a text node
  };

  // `real` is not owned and must outlive the factory. With kNone every call passes straight
  // through.
  FaultyXmlReaderFactory(XmlReaderFactory* real, Step step, XmlResult code)
      : real_(real), step_(step), code_(code) {}

  XmlResult OpenFileStream(const std::string& path,
                           std::unique_ptr<XmlInputStream>* stream) override {
    if (step_ == Step::kOpenStream)
      return code_;
    return real_->OpenFileStream(path, stream);
  }
  XmlResult CreateReader(std::unique_ptr<XmlPullReader>* reader) override {
    // An injected failure returns before the real factory is called, so `reader` is left
    // untouched. A failure from the real factory is passed on as it is.
    if (step_ == Step::kCreateReader)
      return code_;
    std::unique_ptr<XmlPullReader> inner;
    XmlResult result = real_->CreateReader(&inner);
    if (result != kXmlOk)
      return result;
    *reader = std::make_unique<Reader>(std::move(inner), step_, code_);
    return kXmlOk;
  }

 private:
  class Reader : public XmlPullReader {
   public:
    Reader(std::unique_ptr<XmlPullReader> inner, Step step, XmlResult code)
        : inner_(std::move(inner)), step_(step), code_(code) {}
    XmlResult ProhibitDtd() override {
      return step_ == Step::kProhibitDtd ? code_ : inner_->ProhibitDtd();
    }
    XmlResult SetInput(XmlInputStream* stream) override {
      return step_ == Step::kSetInput ? code_ : inner_->SetInput(stream);
    }
    XmlResult Read(XmlNodeType* type) override {
      // Moving to any new node leaves the attribute, so the next GetLocalName or GetValue counts
      // as being on that node, whatever its type.
      on_attribute_ = false;
      return inner_->Read(type);
    }
    XmlResult GetLocalName(std::string* name) override {
      if (step_ == Step::kLocalName && !on_attribute_)
        return code_;
      return inner_->GetLocalName(name);
    }
    XmlResult GetValue(std::string* value) override {
      if (step_ == (on_attribute_ ? Step::kAttributeValue : Step::kTextValue))
        return code_;
      return inner_->GetValue(value);
    }
    bool IsEmptyElement() override { return inner_->IsEmptyElement(); }
    bool IsDefault() override { return inner_->IsDefault(); }
    XmlResult MoveToFirstAttribute() override {
      if (step_ == Step::kAttributeWalk)
        return code_;
      return Track(inner_->MoveToFirstAttribute());
    }
    XmlResult MoveToNextAttribute() override {
      if (step_ == Step::kAttributeWalk)
        return code_;
      return Track(inner_->MoveToNextAttribute());
    }
    XmlResult MoveToElement() override {
      on_attribute_ = false;
      return inner_->MoveToElement();
    }
    std::string ErrorDetail() override { return inner_->ErrorDetail(); }

   private:
    // Only a successful move sets the flag. Any other result, such as running out of attributes,
    // leaves the flag as it was.
    XmlResult Track(XmlResult result) {
      if (result == kXmlOk)
        on_attribute_ = true;
      return result;
    }
    std::unique_ptr<XmlPullReader> inner_;
    Step step_;
    XmlResult code_;
    bool on_attribute_ = false;
  };

  XmlReaderFactory* real_;
  Step step_;
  XmlResult code_;
};

}  // namespace velm

#endif  // VELM_PLATFORM_FAKE_FAULTY_XML_READER_H_
