#ifndef VELM_PLATFORM_MESSAGE_BOX_H_
#define VELM_PLATFORM_MESSAGE_BOX_H_

// Message box styles and answers, with the values the installer's design uses. Values never
// change.
namespace velm {

enum MessageBoxStyle : unsigned {
  kMbOk = 0x0,
  kMbOkCancel = 0x1,
  kMbAbortRetryIgnore = 0x2,
  kMbYesNoCancel = 0x3,
  kMbYesNo = 0x4,
  kMbRetryCancel = 0x5,
  kMbIconError = 0x10,
  kMbIconQuestion = 0x20,
  kMbIconWarning = 0x30,
  kMbIconInformation = 0x40,
  kMbTopmost = 0x40000,
};

enum MessageBoxAnswer : int {
  kIdOk = 1,
  kIdCancel = 2,
  kIdAbort = 3,
  kIdRetry = 4,
  kIdIgnore = 5,
  kIdYes = 6,
  kIdNo = 7,
};

}  // namespace velm

#endif  // VELM_PLATFORM_MESSAGE_BOX_H_
