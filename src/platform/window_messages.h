#ifndef VELM_PLATFORM_WINDOW_MESSAGES_H_
#define VELM_PLATFORM_WINDOW_MESSAGES_H_

#include <cstdint>

// The window messages of the installer: the system's own numbers that the controller handles,
// and the controller's private messages (WM_USER + n) that workers, the page and the controller
// itself post or send. On Windows the system's names are the macros of <windows.h>; elsewhere
// they are constants of the same names and values in namespace velm. Either way code writes
// them unqualified (WM_CLOSE, never velm::WM_CLOSE).
#ifdef _WIN32
// The system's own numbers come from the system's header, so that the core and the Windows
// implementation agree on them and nothing here redefines a name the header makes a macro.
// The build defines NOMINMAX, WIN32_LEAN_AND_MEAN and UNICODE for every Windows file.
#include <windows.h>
#endif

namespace velm {

#ifndef _WIN32
// The same names and values as the Windows header, for the systems that have none. Code uses
// them unqualified, so that it reads the same where they are macros.
inline constexpr uint32_t WM_NULL = 0x0000;
inline constexpr uint32_t WM_CLOSE = 0x0010;
inline constexpr uint32_t WM_QUIT = 0x0012;
inline constexpr uint32_t WM_PAINT = 0x000F;
inline constexpr uint32_t WM_COMMAND = 0x0111;
inline constexpr uint32_t WM_SYSCOMMAND = 0x0112;
inline constexpr uint32_t WM_TIMER = 0x0113;
inline constexpr uint32_t WM_MOUSEMOVE = 0x0200;
inline constexpr uint32_t WM_QUERYDRAGICON = 0x0037;
inline constexpr uint32_t WM_USER = 0x0400;

// WM_COMMAND identifiers of the dialog's own buttons: Enter and Escape.
inline constexpr uint32_t IDOK = 1;
inline constexpr uint32_t IDCANCEL = 2;

// WM_SYSCOMMAND commands.
inline constexpr uint32_t SC_MINIMIZE = 0xF020;
inline constexpr uint32_t SC_CLOSE = 0xF060;
#endif  // !_WIN32

// A message that carries nothing; posting it wakes a waiting loop. Kept under its own name
// because the code base used it before the system names came from one place.
inline constexpr uint32_t WM_NULL_MESSAGE = WM_NULL;

// The controller's private messages. Numbers never change.
inline constexpr uint32_t WM_DL_PROGRESS = WM_USER + 110;
inline constexpr uint32_t WM_SHOW_ERROR_TEXT = WM_USER + 111;
inline constexpr uint32_t WM_DL_FINISHED = WM_USER + 112;
inline constexpr uint32_t WM_DL_NO_SPACE = WM_USER + 113;
inline constexpr uint32_t WM_DL_DATA_STARTED = WM_USER + 114;
inline constexpr uint32_t WM_DL_ATTEMPT_FAILED = WM_USER + 115;
inline constexpr uint32_t WM_DL_RETRYING = WM_USER + 116;
inline constexpr uint32_t WM_DL_FILE_COMPLETE = WM_USER + 117;  // sent
inline constexpr uint32_t WM_PAGE_CONTROL_SIZE = WM_USER + 118;
inline constexpr uint32_t WM_ASK_ANOTHER_INSTALL = WM_USER + 119;  // sent
inline constexpr uint32_t WM_RELOAD_ONLINE_PAGE = WM_USER + 120;
inline constexpr uint32_t WM_PAGE_CONTROL_CENTER_AND_SIZE = WM_USER + 121;
inline constexpr uint32_t WM_PAGE_CHECK_OUT_OF_SPACE = WM_USER + 122;  // sent
inline constexpr uint32_t WM_TRACKING_SETTING_FINAL = WM_USER + 126;   // sent
inline constexpr uint32_t WM_START_FAILED = WM_USER + 200;
inline constexpr uint32_t WM_START_DOWNLOAD = WM_USER + 201;
inline constexpr uint32_t WM_START_SELF_UPDATE = WM_USER + 202;
inline constexpr uint32_t WM_INSTALL_FINISHED = WM_USER + 1002;
inline constexpr uint32_t WM_INSTALL_FAILED = WM_USER + 1003;
inline constexpr uint32_t WM_SIGNATURE_FAILED = WM_USER + 1004;
inline constexpr uint32_t WM_MD5_FINISHED = WM_USER + 2001;
inline constexpr uint32_t WM_MD5_PROGRESS = WM_USER + 2002;

// WM_COMMAND identifiers of the page's commands.
inline constexpr uint32_t IDC_BTN_INSTALL = 1000;
inline constexpr uint32_t IDC_BTN_CANCEL = 1001;

}  // namespace velm

#endif  // VELM_PLATFORM_WINDOW_MESSAGES_H_
