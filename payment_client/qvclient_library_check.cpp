// Linked against libQvClient.so alone: the public classes resolve through
// the library's exports. A session with nothing to stop stops cleanly, and
// one with nowhere to connect fails as a caller would see it, as does a
// card enquiry and every other request without a session.
#include <cstdio>
#include <string>

#include "payment_client/qvclient.h"

int main() {
  qvclient::QVClientSession session;
  if (session.StopClient() != 0) {
    std::fprintf(stderr, "StopClient without a session: %s\n", session.strErrorMessage().c_str());
    return 1;
  }
  qvclient::QVClientParms parms;
  parms.lOperatingMode = qvclient::QVPARMS_OM_SERIALCOMMS;
  parms.iComPort = 0;
  parms.lConnectAttempts = 1;
  parms.lConnectTimeout = 1;
  if (session.StartClient(parms, false, false) != 1 || session.lErrorCode() == 0) {
    std::fprintf(stderr, "StartClient with no serial port did not fail\n");
    return 1;
  }
  if (session.Connected()) {
    std::fprintf(stderr, "a failed start left a controller\n");
    return 1;
  }
  qvclient::QVClientCardEnquiry enquiry;
  if (enquiry.CardEnquiry(qvclient::QVCARDENQUIRY_TM_CUSTOMERPRESENT, "", "",
                          qvclient::QVCARDENQUIRY_DE_DIPPED,
                          qvclient::QVCARDENQUIRY_CC_CREDIT) != 1 ||
      enquiry.lErrorCode() != 30003) {
    std::fprintf(stderr, "CardEnquiry without a session did not fail with 30003\n");
    return 1;
  }
  // Every request class fails without a session, with its code set.
  qvclient::QVClientRemoveCard remove;
  qvclient::QVClientCardReaderStatus reader;
  qvclient::QVClientReceiptInfo receipt;
  qvclient::QVClientTransInfo record;
  qvclient::QVClientBatch batch;
  qvclient::QVClientReport report;
  qvclient::QVClientDccEnquiry dcc;
  qvclient::QVClientFuelCardBalance fuel;
  qvclient::QVClientPetrolProductEnquiry products;
  const struct {
    const char* name;
    int32_t result;
    int32_t code;
  } requests[] = {
      {"RemoveCard", remove.RemoveCard(), remove.lErrorCode()},
      {"GetCardReaderStatus", reader.GetCardReaderStatus(), reader.lErrorCode()},
      {"ReceiptInfo", receipt.ReceiptInfo("C1", -1, record), receipt.lErrorCode()},
      {"Batch", batch.Batch(), batch.lErrorCode()},
      {"GenerateReport", report.GenerateReport(false, "", ""), report.lErrorCode()},
      {"DccEnquiry", dcc.DccEnquiry(), dcc.lErrorCode()},
      {"FuelCardBalance", fuel.FuelCardBalance("", "826"), fuel.lErrorCode()},
      {"ProductEnquiry", products.ProductEnquiry(), products.lErrorCode()},
  };
  for (const auto& r : requests) {
    if (r.result != 1 || r.code == 0) {
      std::fprintf(stderr, "%s without a session gave %d, code %d\n", r.name, r.result, r.code);
      return 1;
    }
  }
  return 0;
}
