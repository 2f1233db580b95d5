#ifndef VELM_DOWNLOAD_DOWNLOAD_CONSTANTS_H_
#define VELM_DOWNLOAD_DOWNLOAD_CONSTANTS_H_

#include <chrono>
#include <cstddef>
#include <cstdint>

// Fixed numbers, texts and tracked-action names of the download engine (plain and block-repair
// workers). A text here is written once and referenced.
namespace velm {

// --- Attempts, pauses, sizes ---
// Attempts are numbered from kFirstAttempt; kLastAttempt is the last one. Written data sets the
// number back to 0 (plain transfer), so a transfer that makes progress keeps going.
inline constexpr int kFirstAttempt = 16;
inline constexpr int kLastAttempt = 20;
// The pause between two attempts.
inline constexpr std::chrono::milliseconds kRetryPause{7000};
// StopTransfer waits this long for the worker before it closes the running request.
inline constexpr std::chrono::milliseconds kStopWait{3000};
inline constexpr std::chrono::milliseconds kConnectTimeout{15000};
// The response is read and written in pieces of this size.
inline constexpr size_t kPieceSize = 32768;
// Progress is posted at most this often (plain transfer) or at least this often (repair).
inline constexpr std::chrono::milliseconds kProgressInterval{500};
inline constexpr std::chrono::milliseconds kRepairProgressInterval{1500};
// Tracked actions marked "large" are reported only for files above this size.
inline constexpr int64_t kLargeFileSize = 1000000;
// Megabytes in messages are units of this many bytes.
inline constexpr int64_t kMegabyte = 1000000;
// Digest list fetches per repair.
inline constexpr int kMd5ListTries = 4;
// A digest list longer than this is refused (a hostile or broken answer); a list for a 2 GiB
// file in blocks of 4096 bytes needs about 18 MB.
inline constexpr int64_t kMaxMd5ListSize = 64 * 1024 * 1024;
// At most this number is reported in "RepairedBlocks%d".
inline constexpr int kMaxReportedRepairedBlocks = 20;
// Every this many blocks the repair worker posts its position.
inline constexpr int64_t kRepairProgressBlocks = 10;

// The owner's no-response watch (see NoResponsePeriodAfter in download_rules.h): a transfer
// that reports nothing for this long is given up. The controller's timer and velm-diag download
// both use these.
inline constexpr uint32_t kNoResponseFirstDataMs = 90000;
inline constexpr uint32_t kNoResponseAfterProgressMs = 180000;

// WM_SHOW_ERROR_TEXT reasons the workers post.
inline constexpr intptr_t kErrorTextNone = 0;
inline constexpr intptr_t kErrorTextFileNotFound = 2;
inline constexpr intptr_t kErrorTextTemporaryServerError = 162;
inline constexpr intptr_t kErrorTextFileLocked = 173;

// An address that names the maker's download page carries this text; no digest list is fetched
// for it.
inline constexpr char kDownloadPageMarker[] = "download.php";

// --- Tracked actions of the plain transfer ---
inline constexpr char kActionSkipFileDownload[] = "SkipFileDownload";
inline constexpr char kActionFileDownloadFailed[] = "FileDownloadFailed";
inline constexpr char kActionFileErrorParseUrl[] = "FileErrorParseUrl";
inline constexpr char kActionFileErrorUrlNotHttpOrHttps[] = "FileErrorUrlNotHttpOrHttps";
inline constexpr char kActionFileHttpConnectionError[] = "FileHttpConnectionError";
inline constexpr char kActionFileHttpFileError[] = "FileHttpFileError";
inline constexpr char kActionFileResumeError[] = "FileResumeError";
inline constexpr char kActionFileNotFound[] = "FileNotFound";
inline constexpr char kActionFileServiceUnavailable[] = "FileServiceUnavailable";
inline constexpr char kActionFileServerOtherError[] = "FileServerOtherError";
inline constexpr char kActionFileNotEnoughSpace[] = "FileNotEnoughSpace";
inline constexpr char kActionFileCantOpen[] = "FileCantOpen";
inline constexpr char kActionStartFileDownload[] = "StartFileDownload";
inline constexpr char kActionResumeFileDownload[] = "ResumeFileDownload";
inline constexpr char kActionFileFinished20Percent[] = "FileFinished20Percent";
inline constexpr char kActionFileFinished50Percent[] = "FileFinished50Percent";
inline constexpr char kActionFileFinished80Percent[] = "FileFinished80Percent";
inline constexpr char kActionFileDownloadFinished[] = "FileDownloadFinished";
inline constexpr char kActionFileDownloadPaused[] = "FileDownloadPaused";
inline constexpr char kActionFileDownloadCanceled[] = "FileDownloadCanceled";
inline constexpr char kActionFileDownloadRetry[] = "FileDownloadRetry";
inline constexpr char kActionFileProblemWithFile[] = "FileProblemWithFile";
inline constexpr char kActionFileProblemWithConnection[] = "FileProblemWithConnection";
inline constexpr char kActionFileUnknownProblem[] = "FileUnknownProblem";

// --- Tracked actions of the block repair ---
inline constexpr char kActionRepairCanceled[] = "RepairCanceled";
inline constexpr char kActionRepairPaused[] = "RepairPaused";
inline constexpr char kActionRepairMd5ListProblemWithFile[] = "RepairMd5ListProblemWithFile";
inline constexpr char kActionRepairMd5ListProblemWithConnection[] =
    "RepairMd5ListProblemWithConnection";
inline constexpr char kActionRepairMd5ListUnkownProblem[] = "RepairMd5ListUnkownProblem";
inline constexpr char kActionRepairMd5ListFromXml[] = "RepairMd5ListFromXml";
inline constexpr char kActionRepairMd5ListMissing[] = "RepairMd5ListMissing";
inline constexpr char kActionRepairMd5ListError[] = "RepairMd5ListError";
inline constexpr char kActionRepairMd5ListDownloaded[] = "RepairMd5ListDownloaded";
inline constexpr char kActionRepairFailed[] = "RepairFailed";
inline constexpr char kActionRepairErrorParseUrl[] = "RepairErrorParseUrl";
inline constexpr char kActionRepairErrorUrlNotHttp[] = "RepairErrorUrlNotHttp";
inline constexpr char kActionRepairHttpConnectionError[] = "RepairHttpConnectionError";
inline constexpr char kActionRepairHttpFileError[] = "RepairHttpFileError";
inline constexpr char kActionRepairFileLengthError[] = "RepairFileLengthError";
inline constexpr char kActionRepairServiceUnavailable[] = "RepairServiceUnavailable";
inline constexpr char kActionRepairServerError[] = "RepairServerError";
inline constexpr char kActionRepairCantOpen[] = "RepairCantOpen";
// Followed by the number of repaired blocks (at most kMaxReportedRepairedBlocks).
inline constexpr char kActionRepairedBlocks[] = "RepairedBlocks";
inline constexpr char kActionRepairFinished[] = "RepairFinished";
inline constexpr char kActionRepairRetry[] = "RepairRetry";
inline constexpr char kActionMd5ProblemWithFile[] = "Md5ProblemWithFile";
inline constexpr char kActionMd5ProblemWithConnection[] = "Md5ProblemWithConnection";
inline constexpr char kActionMd5UnkownProblem[] = "Md5UnkownProblem";
inline constexpr char kActionRepairProblemWithFile[] = "RepairProblemWithFile";
inline constexpr char kActionRepairProblemWithConnection[] = "RepairProblemWithConnection";
inline constexpr char kActionRepairUnkownProblem[] = "RepairUnkownProblem";

}  // namespace velm

#endif  // VELM_DOWNLOAD_DOWNLOAD_CONSTANTS_H_
