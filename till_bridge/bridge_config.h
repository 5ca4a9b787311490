// The bridge's settings, read once at start-up from "config.xml" in the
// current folder (at most 9999 bytes, never written). It names the add-in
// library and the users let in, so it is read only when root or the
// bridge's own user alone can change it: the file and every folder on its
// way up to "/" owned by root or that user and not writable by group or
// others (a sticky folder, as /tmp, may be), as platform/trusted_file.h
// checks. The first element of
// the file is its root, whatever its name; groups are children of the root
// and settings children of the groups, names in any case, the first of a
// name counting:
//
//   MERCHANT/NAME, ADDRESS1, ADDRESS2, ADDRESS3, PHONE   texts as they are
//   TESTING/SHOWBUTTONS        set by "true" in any case, else clear
//   SCHEDULE/TMSCALLTIME,      HHMM: the leading decimal number (0 when
//   SCHEDULE/SUBMITOFFLINETIME there is none); above 2359, minutes above 59,
//                              beyond 32 bits, or a missing element: -1
//   REPORTS/REPORTDIR          the folder watched for report files
//   ADDIN/LIBRARY              the add-in library, relative to the
//                              program's folder
//   SECURITY/ALLOWUID          a user id whose messages are taken, one per
//                              element; none: only our own (the endpoint
//                              opens the way to other users, message_bus.h)
//   SECURITY/TILL              a till endpoint name taken, one per element;
//                              none: any
//   PRINTPORT/ADDRESS, PORT    where the print port listens
//   PRINTPORT/ALLOW            a peer address taken by the print port, one
//                              per element; none: any
//   UPDATE/HOST, PORT          the update server (no host: no update)
//   UPDATE/BASE                the update folder's path on the server
//   UPDATE/FROM                the contact address sent to the server
//   UPDATE/PUBLICKEY           the Ed25519 key of the update's signature
//   CLOSEWAITSECONDS           (a child of the root) how long a close on
//                              SIGTERM or SIGINT lets the request in
//                              progress run before it cancels its window:
//                              0 to 3600 seconds; anything else: 30
//
// A missing group leaves its settings at their start values, and so does a
// setting of the last four groups that is missing or empty.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/status.h"
#include "platform/windows/prompt_service.h"

namespace halcyra {

inline constexpr char kConfigFileName[] = "config.xml";
inline constexpr size_t kMaxConfigBytes = 9999;
inline constexpr char kUnableToOpenConfig[] = "Unable to open configuration file";
inline constexpr char kDefaultAddinLibrary[] = "libMervascoCreditcard.so";
inline constexpr char kDefaultPrintAddress[] = "127.0.0.1";
inline constexpr uint16_t kDefaultPrintPort = 9100;
inline constexpr uint16_t kDefaultUpdatePort = 80;
inline constexpr char kDefaultUpdateBase[] = "/updates/";
inline constexpr int32_t kDefaultCloseWaitSeconds = 30;
inline constexpr int32_t kMaxCloseWaitSeconds = 3600;
// A scheduled time that never comes.
inline constexpr int32_t kNoTime = -1;

// Where the self-update asks, and the key its table must be signed with.
struct UpdateSettings {
  std::string host;
  uint16_t port = kDefaultUpdatePort;
  std::string base = kDefaultUpdateBase;
  std::string from;
  std::string public_key;  // 64 hexadecimal digits
};

struct BridgeConfig {
  std::string merchant_name;
  std::string address_line1;
  std::string address_line2;
  std::string address_line3;
  std::string site_phone;
  bool show_buttons = false;
  int32_t tms_call_time = kNoTime;
  int32_t offline_submit_time = kNoTime;
  std::string report_folder;

  std::string addin_library = kDefaultAddinLibrary;
  std::vector<uid_t> allowed_uids;  // filled with our own by the reader
  std::vector<std::string> allowed_tills;
  std::string print_address = kDefaultPrintAddress;
  uint16_t print_port = kDefaultPrintPort;
  std::vector<std::string> print_allow;
  UpdateSettings update;
  int32_t close_wait_seconds = kDefaultCloseWaitSeconds;

  BridgeConfig();
};

// Reads `file` into `config` by the rules above. A missing file is said in
// one line through `diagnostic` (its full path and why), shows "Unable to
// open configuration file" through `prompts` and leaves the start values:
// OK. A file that others could have changed (or that is no regular file,
// or cannot be read) is not taken: the start values stay and the error,
// naming the file and why, is returned.
platform::Status ReadBridgeConfig(
    BridgeConfig& config, platform::windows::PromptService& prompts,
    const std::string& file = kConfigFileName,
    const std::function<void(const std::string& line)>& diagnostic = nullptr);

// The add-in library's path: an absolute setting as it is, a relative one
// from `program_folder` (which ends in '/').
std::string AddinLibraryPath(const BridgeConfig& config, const std::string& program_folder);

}  // namespace halcyra
