// The answers to activation, end session, card reader status and fetch file
// requests: any payload is read or refused with the class's own codes, and
// a refused one leaves the results of the last good answer.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "payment_client/operations/qvclient_activation.h"
#include "payment_client/operations/qvclient_archive.h"
#include "payment_client/operations/qvclient_pinpad_requests.h"
#include "payment_client/operations/qvclient_termination.h"

namespace {

// Scans the list in order and answers true at the first entry equal to code; an empty list gives
// false.
bool OneOf(int32_t code, std::initializer_list<int32_t> codes) {
  for (int32_t c : codes)
    if (c == code) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qvclient;
  const std::string payload(fuzz::AsText(data, size));

  // Each parser first reads a known answer, so a refused payload can be checked against the
  // results that answer left.
  QVClientActivation activation;
  fuzz::Expect(activation.BreakOutPayload("U") == 0, "activation: a known letter");
  // Any other result than 0 or 1, or a refusal with another code or a changed response, fails the
  // run.
  const int32_t activated = activation.BreakOutPayload(payload);
  fuzz::Expect(
      activated == 0 || (activated == 1 && activation.lErrorCode() == 30214 &&
                         activation.lResponseCode() == QVCLIENTACTIVATION_RC_CLIENTDOESNOTEXIST),
      "activation: read, or refused with its code and the last response kept");

  QVClientTerminateClient terminate;
  // "O,x" leaves the response type that a refused payload must keep.
  fuzz::Expect(terminate.BreakOutPayload("O,x") == 0, "end session: a known answer");
  const int32_t ended = terminate.BreakOutPayload(payload);
  fuzz::Expect(ended == 0 || (ended == 1 && OneOf(terminate.lErrorCode(), {30075, 30076, 30077}) &&
                              terminate.lResponseType() == QVTERMINATECLIENT_RT_OTHERQUORVANE),
               "end session: read, or refused with its codes and the last answer kept");

  QVClientCardReaderStatus status;
  // "I,3" leaves three failed reads and a card inserted, which a refused payload must not change.
  fuzz::Expect(status.BreakOutPayload("I,3") == 0, "status: a known answer");
  const int32_t read = status.BreakOutPayload(payload);
  fuzz::Expect(read == 0 || (read == 1 && OneOf(status.lErrorCode(), {30154, 30155}) &&
                             status.lFailedReads() == 3 &&
                             status.lCurrentStatus() == QVCARDREADERSTATUS_CS_CARDINSERTED),
               "status: read, or refused with its codes and the last status kept");
  // Holds whether the payload was read or refused: the status stays within 0 to 15 and is never
  // the swiped value.
  fuzz::Expect(status.lCurrentStatus() >= 0 && status.lCurrentStatus() <= 15 &&
                   status.lCurrentStatus() != QVCARDREADERSTATUS_CS_CARDSWIPED,
               "status: a value of the table");

  QVClientFetchFile fetch;
  // "2,1500" leaves counts of 2 files and 1500 records, which a refused payload must keep.
  fuzz::Expect(fetch.BreakOutPayload("2,1500") == 0, "fetch file: a known answer");
  const int32_t fetched = fetch.BreakOutPayload(payload);
  fuzz::Expect(
      fetched == 0 || (fetched == 1 && OneOf(fetch.lErrorCode(), {30032, 30033}) &&
                       fetch.lNoFilesProcessed() == 2 && fetch.lNoRecordsProcessed() == 1500),
      "fetch file: read, or refused with its codes and the counts kept");
  return 0;
}
