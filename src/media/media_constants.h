#ifndef VELM_MEDIA_MEDIA_CONSTANTS_H_
#define VELM_MEDIA_MEDIA_CONSTANTS_H_

#include <chrono>
#include <cstddef>
#include <cstdint>

// The media usage collector's fixed names, bounds and settings. The README section "Media
// usage statistics" describes the same names and bounds to the people who deploy the
// installer; change both together.
namespace velm {

// Deployment settings (platform/settings_keys.cc holds their defaults and meanings).
inline constexpr char kMediaLibraryDatabaseSetting[] = "media_library_database";
inline constexpr char kMediaWithoutConsentSetting[] = "media_statistics_without_consent";
// Where the media library keeps its database when the setting is empty, below the user's data
// folder (the roaming application data folder; $XDG_DATA_HOME on Linux).
inline constexpr char kMediaLibraryDefaultFolder[] = "Velm/MediaLibrary";
inline constexpr char kMediaLibraryDefaultFile[] = "MediaLibrary.db";

// Source names and kinds as the page sees them.
inline constexpr char kMediaLibrarySourceName[] = "mediaLibrary";
inline constexpr char kMediaLibrarySourceKind[] = "database";
inline constexpr char kSystemMediaSourceName[] = "systemMedia";
inline constexpr char kSystemMediaSourceKind[] = "folders";

// Media kinds, in the order the answers list them.
inline constexpr const char* kMediaKinds[] = {"audio", "video", "picture"};
inline constexpr size_t kMediaKindCount = 3;

// File name extensions (lower case, without the dot) that count as each kind in the media
// folders; the order of the lists follows kMediaKinds.
inline constexpr const char* kAudioExtensions[] = {"aac",  "aif", "aiff", "alac", "ape", "flac",
                                                   "m4a",  "mka", "mp3",  "mpc",  "oga", "ogg",
                                                   "opus", "wav", "wma",  "wv"};
inline constexpr const char* kVideoExtensions[] = {"3gp", "avi", "flv",  "m2ts", "m4v", "mkv",
                                                   "mov", "mp4", "mpeg", "mpg",  "mts", "ogv",
                                                   "ts",  "vob", "webm", "wmv"};
inline constexpr const char* kPictureExtensions[] = {"arw",  "bmp",  "cr2", "dng",  "gif", "heic",
                                                     "heif", "jpeg", "jpg", "nef",  "orf", "png",
                                                     "raf",  "svg",  "tif", "tiff", "webp"};

// The schema version the media library reader understands (PRAGMA user_version of
// media_library_schema.sql).
inline constexpr int64_t kMediaLibrarySchemaVersion = 1;
// "Recently played" means within this many days before now.
inline constexpr int64_t kRecentPlayDays = 30;

// Bounds of the media library reader.
inline constexpr std::chrono::milliseconds kMediaLibraryBusyTimeout{200};
inline constexpr std::chrono::milliseconds kMediaLibraryStatementTime{2000};

// Bounds of the walk of the media folders: how deep below a media folder, how many entries in
// all, and how long.
inline constexpr int kMediaWalkMaxDepth = 12;
inline constexpr uint64_t kMediaWalkMaxEntries = 200000;
inline constexpr std::chrono::milliseconds kMediaWalkMaxTime{5000};

// How long the UI thread waits at shut-down for the collector's worker to notice its stop
// request; after that the worker is left to end on its own.
inline constexpr std::chrono::milliseconds kMediaCollectorStopWait{300};

}  // namespace velm

#endif  // VELM_MEDIA_MEDIA_CONSTANTS_H_
