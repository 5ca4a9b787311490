// Status message texts of an installation's own, per language, kept in
// "StatusMessage.ini" in the client's configuration folder:
//   [GENERAL]  Locale=<section of the texts in use>
//   [<section>] <status code in decimal>=<text>
#pragma once

#include <cstdint>
#include <string>

namespace qvclient {

class TStatusMsgConvertor {
 public:
  // The text for `lStatusCode` in the locale section named by the file in the
  // folder `strConfigFileLoc`; empty when there is none or on any failure.
  // The file is read on every call.
  std::string LocaliseStatusMsg(const std::string& strConfigFileLoc, int32_t lStatusCode);
};

}  // namespace qvclient
