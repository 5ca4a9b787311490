// The main job's day offline: after the online sale the client is started
// again forced offline, logs in against its offline card configuration and
// sells on the chip card with the PIN pad as its direct partner, the
// transaction approved and numbered by the client and kept in its offline
// file for the next connect, and confirms the sale.
#pragma once

#include <cstdint>
#include <string>

#include "payment_client/qvclient.h"

namespace mainjob {

inline constexpr int32_t kOfflineSaleAmount = 2500;

struct OfflineOutcome {
  // Empty when the sale was approved offline; otherwise the step that
  // failed, with its code and text.
  std::string failed_step;
  int32_t code = 0;
  std::string text;

  int32_t auth_result = -1;
  // The record after the authorisation and its confirmation.
  qvclient::QVClientTransInfo sale;
  int32_t confirm_result = -1;
};

// Runs the offline sale with `parms` (offline working on, whatever they say).
OfflineOutcome RunOfflineSale(const qvclient::QVClientParms& parms, const std::string& password);

// What the next connect uploaded.
struct UploadOutcome {
  std::string failed_step;
  int32_t code = 0;
  std::string text;
  int32_t records_before = -1, records_left = -1;
};

// Starts the client online, which uploads the stored offline transactions
// at its connect, and stops it again.
UploadOutcome RunUpload(const qvclient::QVClientParms& parms);

// The records of the offline transaction file in `folder`, by its header
// line "H,<n>"; -1 when there is no such file.
int32_t OfflineRecords(const std::string& folder);

}  // namespace mainjob
