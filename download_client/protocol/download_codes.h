// The download client's failure codes and their texts. Every operation of
// the download engine leaves one of these in its lErrorCode and
// strErrorMessage; a text with "{}" is a format for platform::FormatText.
#pragma once

#include <cstdint>

namespace travoke {

// An unexpected failure: "<class>.<operation>() Failed - <description>".
inline constexpr int32_t kUnexpectedFailureCode = 1000000;

// The TCP socket's failures (common::TSocket's download numbering).
inline constexpr int32_t kSocketStartCode = 1000001;
inline constexpr int32_t kSocketCreateCode = 1000002;
inline constexpr int32_t kSocketPortCode = 1000003;
inline constexpr int32_t kSocketConnectCode = 1000004;
inline constexpr int32_t kSocketCloseCode = 1000005;
inline constexpr int32_t kSocketReadCode = 1000006;
inline constexpr int32_t kSocketReadNumCode = 1000008;
inline constexpr int32_t kSocketResolveCode = 1000009;

// Both channels.
inline constexpr int32_t kBadAttemptsCode = 1000010;
inline constexpr const char* kBadAttemptsText =
    "Connection Attempts configuration value is invalid";

// The link's frames.
inline constexpr int32_t kReadTimeoutCode = 1000011;
inline constexpr const char* kReadTimeoutText = "Timed out reading ISO packet";
// A frame that the peer refused with NAK at every send attempt; the count of
// writes made.
inline constexpr const char* kRefusedFormat = "Packet refused by peer after {} attempts";
inline constexpr int32_t kEnqCode = 1000012;
inline constexpr const char* kEnqText = "Failed reading ENQ character";

// The serial channel; the port's own message, except for a short write.
inline constexpr int32_t kPortCloseCode = 1000013;
inline constexpr int32_t kShortWriteCode = 1000014;
inline constexpr const char* kShortWriteFormat =
    "Failed writing packet to com port. Only {} written";
inline constexpr int32_t kPortOpenCode = 1000018;

// Download packets.
inline constexpr int32_t kUnknownPacketCode = 1000022;
inline constexpr const char* kUnknownPacketText = "Unknown travoke packet type";
inline constexpr int32_t kPacketLengthCode = 1000023;
inline constexpr const char* kPacketLengthText = "Invalid travoke pakcet length";

// The download session's files and folders.
inline constexpr int32_t kConfigOpenCode = 1000024;
inline constexpr const char* kConfigOpenFormat = "Failed opening config system file : {}";
inline constexpr int32_t kConfigWriteCode = 1000025;
inline constexpr const char* kConfigWriteFormat = "Failed writing to config system file : data={}";
inline constexpr int32_t kCreateFolderCode = 1000026;
inline constexpr const char* kCreateFolderFormat = "Failed creating folder : {}";
inline constexpr int32_t kOpenFileCode = 1000027;
inline constexpr const char* kOpenFileFormat = "Failed opening file : {}";
inline constexpr int32_t kWriteFileCode = 1000028;
inline constexpr const char* kWriteFileFormat = "Failed writing to file. : data={}";
inline constexpr int32_t kDeleteFolderCode = 1000029;
inline constexpr const char* kDeleteFolderFormat = "Failed deleting folder. : {}";

// The outcome of a session, a run or an application push.
inline constexpr int32_t kSessionFailedCode = 1000030;
inline constexpr const char* kDownloadFailedText = "Travoke download failed.";
inline constexpr const char* kUploadFailedText = "Travoke upload failed.";
inline constexpr int32_t kAbortedCode = 1000031;
inline constexpr const char* kAbortedText = "Communications aborted by user";
inline constexpr const char* kListFileOpenText = "Failed opening TMS application list file";
inline constexpr const char* kTmsFileOpenFormat = "Failed opening TMS file for download [{}]";
inline constexpr const char* kTmsFileReadFormat = "Failed reading TMS file for download [{}]";
// A listed name that is absolute, climbs with "..", holds a "\" or leads
// through a symbolic link: the push never reads outside its folder.
inline constexpr const char* kRefusedListNameFormat = "Refused file name from list file : {}";
inline constexpr const char* kUnfinishedFormat =
    "Device did not finish the session after {} passes";
inline constexpr int32_t kNothingToSendCode = 1000032;
inline constexpr const char* kNoFilesText = "No files found from list file";
inline constexpr const char* kUploadRefusedText = "Tallomax does not authorise upload of files";

// The session's own refusals: names from the server that are not one plain
// segment, a working folder that must not be emptied or is in use, a link
// below it, a file
// whose length differs from its announced size, a mode it does not run.
inline constexpr const char* kRefusedFileNameFormat = "Refused file name from server : {}";
inline constexpr const char* kRefusedFolderNameFormat = "Refused folder name from server : {}";
inline constexpr const char* kWorkingFolderRefusedFormat = "Working folder refused : {}";
inline constexpr const char* kWorkingFolderInUseFormat = "Working folder in use : {}";
// A symbolic link found where a download folder must be, and a working
// folder whose path no longer leads to the folder the session holds.
inline constexpr const char* kRefusedLinkFormat = "Refused link in download folder : {}";
inline constexpr const char* kWorkingFolderReplacedFormat = "Working folder replaced : {}";
inline constexpr const char* kSizeMismatchFormat = "Downloaded file size mismatch : {}";
inline constexpr int32_t kModeNotSupportedCode = 1000033;
inline constexpr const char* kModeNotSupportedFormat = "Operating mode {} is not supported";

}  // namespace travoke
