/*
 * Reads the Locale value from the GENERAL section of StatusMessage.ini in the given folder, then
 * the value keyed by the decimal status code in the section Locale names. An empty folder, an
 * empty locale or any thrown exception gives an empty string.
 */
#include "payment_client/link/status_msg_convertor.h"

#include "common/kv_ini_file.h"

namespace qvclient {

namespace {

constexpr const char* kFileName = "StatusMessage.ini";
constexpr const char* kGeneralSection = "GENERAL";
constexpr const char* kLocaleKey = "Locale";
constexpr int32_t kBufferSize = 10000;

}  // namespace

std::string TStatusMsgConvertor::LocaliseStatusMsg(const std::string& strConfigFileLoc,
                                                   int32_t lStatusCode) {
  try {
    if (strConfigFileLoc.empty()) return std::string();
    common::TKvIniFile ini;
    ini.strIniFileDir = strConfigFileLoc;
    ini.strIniFileName = kFileName;
    const std::string locale = ini.GetINIString(kGeneralSection, kLocaleKey, "", kBufferSize);
    if (locale.empty()) return std::string();
    // std::to_string writes a negative code with its sign, so -5 looks up the key "-5".
    return ini.GetINIString(locale, std::to_string(lStatusCode), "", kBufferSize);
  } catch (...) {
    return std::string();
  }
}

}  // namespace qvclient
