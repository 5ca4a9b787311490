// The main job's card sale through the payment client's public classes, as
// a till drives it: start the client with a secure link, log in, ask the
// switch what the chip card is and whether it may be used for a sale, announce
// the transaction to the PIN pad, authorise a chip sale of 12.34 GBP (the
// switch conducts the card's dialogue with the PIN pad through the client
// meanwhile), save it, confirm it, log out and stop the client. main_job
// runs it against the simulator programs; the benchmark against the
// simulators in-process.
#pragma once

#include <cstdint>
#include <string>

#include "payment_client/qvclient.h"

namespace mainjob {

inline constexpr const char* kCurrency = "GBP";
inline constexpr int32_t kSaleAmount = 1234;

struct SaleOutcome {
  // Empty when the sale was authorised and saved; otherwise the step that
  // failed, with its code and text.
  std::string failed_step;
  int32_t code = 0;
  std::string text;

  bool started = false;  // the client went online with a secure link
  bool logged_in = false;
  // The card enquiry: its result (-1 not made), and what the card is.
  int32_t enquiry_result = -1;
  std::string card_scheme;
  qvclient::QVCARDENQUIRY_CARDCLASS card_class = qvclient::QVCARDENQUIRY_CC_SINGLEPURPOSE;
  bool sale_allowed = false;
  qvclient::QVCARDENQUIRY_DATAENTRY card_entry = qvclient::QVCARDENQUIRY_DE_KEYED;
  bool start_accepted = false;
  // The ways of card entry the PIN pad supports, as letters: K S D C.
  std::string entry_supported;
  int32_t auth_result = -1;
  // The record after the authorisation, and the save's reference.
  qvclient::QVClientTransInfo sale;
  int32_t save_reference = 0;
  // The confirmation of the saved sale as authorised: its result and
  // online indicator; -1 when it was not made.
  int32_t confirm_result = -1;
  int32_t confirm_online_indicator = -1;
};

// The card enquiry of the chip card in the PIN pad (customer present, no card
// number, credit): CardEnquiry's result.
int32_t EnquireChipCard(qvclient::QVClientCardEnquiry& enquiry);

// The record of the customer-present chip sale before the card is read.
qvclient::QVClientTransInfo ChipSaleRecord();

// What a StartClient answer other than the one asked for says, when the
// session kept no error (a start that fell back to offline working keeps
// none): "the client started offline", and so on.
std::string StartAnswerText(int32_t answer);

// Runs the sale with `parms` (a secure link is asked for whatever they say).
SaleOutcome RunSale(const qvclient::QVClientParms& parms, const std::string& password);

}  // namespace mainjob
