#ifndef VELM_PLATFORM_FAKE_FAKE_TRUST_VERIFIER_H_
#define VELM_PLATFORM_FAKE_FAKE_TRUST_VERIFIER_H_

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/trust_verifier.h"

namespace velm {

// A trust verification for tests of its callers: answers with a set result and signer list, and
// fails chosen steps of reading the signers. Not thread-safe.
class FakeTrustVerifier : public TrustVerifier {
 public:
  // A fault for one OpenSignature call (and the reads on the message it returns).
  struct Fault {
    enum class Step { kNone, kOpen, kReadSigner, kFindCertificate } step = Step::kNone;
    size_t index = 0;  // the signer whose read fails
    SignatureMessage::SignerRead read = SignatureMessage::SignerRead::kReadError;
  };

  uint32_t VerifyFile(const std::string& path, const TrustCheckOptions& options) override {
    verified_paths.push_back(path);
    last_options = options;
    return result;
  }

  std::unique_ptr<SignatureMessage> OpenSignature(const std::string&) override {
    ++open_calls;
    Fault fault;
    if (!faults.empty()) {
      fault = faults.front();
      faults.pop_front();
    }
    if (fault.step == Fault::Step::kOpen)
      return nullptr;
    return std::make_unique<Message>(signers, fault);
  }

  uint32_t result = kTrustOk;
  std::vector<SignerCertificateNames> signers;
  std::deque<Fault> faults;  // one per OpenSignature call, in order; none: no fault

  std::vector<std::string> verified_paths;
  TrustCheckOptions last_options;
  int open_calls = 0;

 private:
  class Message : public SignatureMessage {
   public:
    Message(std::vector<SignerCertificateNames> signers, Fault fault)
        : signers_(std::move(signers)), fault_(fault) {}
    SignerRead ReadSigner(size_t index) override {
      if (fault_.step == Fault::Step::kReadSigner && fault_.index == index)
        return fault_.read;
      return index < signers_.size() ? SignerRead::kOk : SignerRead::kInvalidIndex;
    }
    bool FindSignerCertificate(size_t index, SignerCertificateNames* names) override {
      if (fault_.step == Fault::Step::kFindCertificate && fault_.index == index)
        return false;
      if (index >= signers_.size())
        return false;
      *names = signers_[index];
      return true;
    }

   private:
    std::vector<SignerCertificateNames> signers_;
    Fault fault_;
  };
};

}  // namespace velm

#endif  // VELM_PLATFORM_FAKE_FAKE_TRUST_VERIFIER_H_
