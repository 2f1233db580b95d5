#ifndef VELM_CONFIG_FILE_ENTRY_H_
#define VELM_CONFIG_FILE_ENTRY_H_

#include <cstdint>
#include <string>

#include "config/value_syntax.h"

namespace velm {

// One file of a configuration: a file to download and usually to install, or (isInclude) a
// configuration to include. A plain value record; the model's list owns its entries. Field
// names are those of the configuration file's elements.
struct FileEntry {
  // The GM id whose configuration listed the file; the controller sets it when it merges the
  // files of a run, the parser never does.
  std::string owningGmId;
  std::string downloadId;
  std::string sha512;
  std::string md5;
  std::string md5list;
  std::string name;
  std::string remoteFileName;
  std::string offerName;
  std::string offerEulaUrl;
  std::string offerAnswerToken;
  std::string appsInside;
  std::string externalUrl;
  std::string externalUrlHash;
  std::string fileExtractSubfolder;
  int32_t offerId = 0;
  bool download = true;
  bool execute = false;
  bool executeAlways = false;
  bool executeSteps = false;
  bool executeRetainGui = false;
  bool isInclude = false;
  bool startMusicRecorder = false;
  bool startPcTuner = false;
  bool startsApplication = false;
  std::string cmdLine;
  int32_t order = 0;
  int32_t size = 0;
  int64_t tempSize = 0;
  int64_t targetFolderSize = 0;
  int64_t programFilesSize = 0;
  int64_t windowsFolderSize = 0;
  std::string successCodes;
  std::string declaredVersion;
  bool showImage = false;
  std::string showText1;
  std::string showTextArea1;
  ColorRef showTextColor1 = kColorBlack;
  ColorRef showTextBkColor1 = kColorNone;
  bool showTextBold1 = false;
  int32_t showTextHeight1 = 0;
  std::string showTextFont1;
  std::string showText2;
  std::string showTextArea2;
  ColorRef showTextColor2 = kColorWhite;
  ColorRef showTextBkColor2 = kColorNone;
  bool showTextBold2 = false;
  int32_t showTextHeight2 = 0;
  std::string showTextFont2;
  bool eula = false;
  bool themePack = false;
  bool themePack2 = false;
  bool themePack3 = false;
  bool extraLabelDesigner = false;
  bool audioEditor = false;
  bool audioMixer = false;
  bool pcTuner = false;
  bool isPanoViewer = false;
  bool immediate = false;
  std::string restartCodes;
  std::string specialUrl;
  // 0 "download", 1 "installation", 2 neither.
  int32_t downloadOrInstallation = 2;
};

}  // namespace velm

#endif  // VELM_CONFIG_FILE_ENTRY_H_
