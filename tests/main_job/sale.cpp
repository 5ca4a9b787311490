/*
 * Runs one card sale the way a till does: start the client online, log in, ask about the chip
 * card, announce the transaction to the PIN pad, authorise, save, confirm, log out and stop.
 * RunSale owns the session and login, and Transact carries out the card steps in order, returning
 * at the first failure. All steps write to a single SaleOutcome, which keeps the first failed step
 * together with the facts gathered up to that point. EnquireChipCard, ChipSaleRecord and
 * StartAnswerText are shared with the offline sale so both build the same requests and messages.
 */
#include "tests/main_job/sale.h"

#include <string_view>

namespace mainjob {
namespace {

using namespace qvclient;

constexpr const char* kMerchantName = "Main Job Stores";
constexpr const char* kMerchantAddress = "1 High Street";
constexpr const char* kLanguage = "EN";

// Copies the failing object's own error code and message into the outcome.
template <typename Source>
void Fail(SaleOutcome& outcome, const char* step, const Source& source) {
  outcome.failed_step = step;
  outcome.code = source.lErrorCode();
  outcome.text = source.strErrorMessage();
}

// The text of a refused login's answer; empty for any other answer.
std::string_view RefusalText(QVLOGIN_LOGINRESPONSE answer) {
  // For the four refusals listed, the login's generic error is replaced by the fixed texts; any
  // other answer keeps what Fail copied.
  switch (answer) {
    case QVLOGIN_LR_INVALIDDATETIME:
      return QVClientLogin::kInvalidDateTimeText;
    case QVLOGIN_LR_PASSWORDINVALID:
      return QVClientLogin::kInvalidPasswordText;
    case QVLOGIN_LR_PASSWORDEXPIRED:
      return QVClientLogin::kPasswordExpiredText;
    case QVLOGIN_LR_ALREADYLOGGEDIN:
      return QVClientLogin::kAlreadyLoggedInText;
    default:
      return {};
  }
}

// Goes on only with a card that the switch knows and allows a sale.
bool EnquireCard(SaleOutcome& outcome) {
  QVClientCardEnquiry enquiry;
  outcome.enquiry_result = EnquireChipCard(enquiry);
  if (outcome.enquiry_result != 0) {
    Fail(outcome, "CardEnquiry", enquiry);
    return false;
  }
  // The card's details are stored before the sale check, so they are reported even when the card
  // is refused.
  outcome.card_scheme = enquiry.strSchemeName();
  outcome.card_class = enquiry.lCardClass();
  outcome.card_entry = enquiry.lDataEntry();
  outcome.sale_allowed = enquiry.IsTransactionTypeAllowed(QVCARDENQUIRY_AT_SALE);
  if (outcome.sale_allowed) return true;
  // This failure has no error code from the enquiry, so code stays 0.
  outcome.failed_step = "CardEnquiry";
  outcome.text = "the card may not be used for a sale";
  return false;
}

void Transact(SaleOutcome& outcome, const std::string& client_id) {
  if (!EnquireCard(outcome)) return;
  QVClientStartTransaction start;
  if (start.StartTransaction(kCurrency, kSaleAmount, 0, 0, QVTRANSINFO_TT_SALE, kMerchantName,
                             kMerchantAddress, kLanguage, false, true, true, false) != 0)
    return Fail(outcome, "StartTransaction", start);
  outcome.start_accepted = start.lResponseCode() == QVSTARTTRANS_RC_AUTHORISED;
  const struct {
    QVTRANSINFO_DATAENTRY entry;
    char letter;
  } entries[] = {{QVTRANSINFO_DE_KEYED, 'K'},
                 {QVTRANSINFO_DE_SWIPED, 'S'},
                 {QVTRANSINFO_DE_DIPPED, 'D'},
                 {QVTRANSINFO_DE_TAPPED, 'C'}};
  // Letters are added in table order, so a pad that takes dipped and tapped cards gives "DC". This
  // runs before the declined check, so the list is reported either way.
  for (const auto& e : entries)
    if (start.IsDataEntryTypeSupported(e.entry)) outcome.entry_supported += e.letter;
  if (!outcome.start_accepted) {
    outcome.failed_step = "StartTransaction";
    outcome.text = "the PIN pad declined the transaction";
    return;
  }

  QVClientTransaction transaction;
  outcome.sale = ChipSaleRecord();
  outcome.auth_result = transaction.AuthTransaction(outcome.sale);
  if (outcome.auth_result != 0) return Fail(outcome, "AuthTransaction", transaction);
  // Unlike the offline sale, only AUTHORISED goes on here.
  if (outcome.sale.lResponseCode != QVTRANSINFO_RC_AUTHORISED) {
    outcome.failed_step = "AuthTransaction";
    outcome.code = outcome.sale.lResponseCode;
    outcome.text = "the sale was not authorised: " + outcome.sale.strMessage;
    return;
  }
  // The save answer fills the same record; the authorisation's reference
  // and printing choices are kept for the summary.
  QVClientTransInfo saved;
  // The save gets a copy, so its answer cannot overwrite the authorised record kept in
  // outcome.sale.
  outcome.sale.CopyTo(saved);
  if (transaction.SaveTransaction(saved) != 0) return Fail(outcome, "SaveTransaction", transaction);
  outcome.save_reference = saved.lTransRefNo;

  // The till ends the sale by confirming it as authorised.
  QVClientConfirmTransaction confirm;
  // The reference and auth code come from the authorisation, while the answer is written into the
  // saved copy.
  outcome.confirm_result =
      confirm.ConfirmTransaction(client_id, outcome.sale.lTransRefNo, QVCONFIRMTRANS_CT_AUTHORISE,
                                 outcome.sale.strAuthCode, false, saved);
  if (outcome.confirm_result != 0) return Fail(outcome, "ConfirmTransaction", confirm);
  // Read only after a successful confirmation; otherwise it stays -1.
  outcome.confirm_online_indicator = confirm.lOnlineIndicator();
}

}  // namespace

int32_t EnquireChipCard(QVClientCardEnquiry& enquiry) {
  // Customer present, dipped, credit, with both string arguments left empty.
  return enquiry.CardEnquiry(QVCARDENQUIRY_TM_CUSTOMERPRESENT, "", "", QVCARDENQUIRY_DE_DIPPED,
                             QVCARDENQUIRY_CC_CREDIT);
}

QVClientTransInfo ChipSaleRecord() {
  QVClientTransInfo t;
  // InitFields comes first so the fields set after it are not reset.
  t.InitFields();
  t.lTransactionMode = QVTRANSINFO_TM_CUSTPRESENT;
  t.lTransactionType = QVTRANSINFO_TT_SALE;
  t.lDataEntry = QVTRANSINFO_DE_DIPPED;
  // The amount is a decimal string of minor units: 1234 becomes "1234".
  t.strSaleAmount = std::to_string(kSaleAmount);
  t.strISOCode = kCurrency;
  return t;
}

std::string StartAnswerText(int32_t answer) {
  switch (answer) {
    case QVClientSession::kOnline:
      return "the client started online";
    case QVClientSession::kOffline:
      return "the client started offline";
    default:
      // For example, an answer of 5 gives "the client's start answered 5".
      return "the client's start answered " + std::to_string(answer);
  }
}

SaleOutcome RunSale(const QVClientParms& parms, const std::string& password) {
  SaleOutcome outcome;
  QVClientSession session;
  if (const int32_t started = session.StartClient(parms, false, true);
      started != QVClientSession::kOnline) {
    Fail(outcome, "StartClient", session);
    if (outcome.code == 0 && outcome.text.empty()) outcome.text = StartAnswerText(started);
    session.StopClient();
    return outcome;
  }
  // Set only after the start answered kOnline.
  outcome.started = true;
  QVClientLogin login;
  const QVLOGIN_LOGINRESPONSE answer =
      login.Login(parms.strMerchantID, parms.strClientID, password, QVSESSION_CT_PAYTERMINAL);
  if (answer != QVLOGIN_LR_LOGGEDIN) {
    Fail(outcome, "Login", login);
    // A refusal is an answer, not a failure: it is named as the log names it.
    if (const std::string_view refusal = RefusalText(answer); !refusal.empty()) {
      outcome.code = QVClientLogin::kRefusalCode;
      outcome.text = refusal;
    }
  } else {
    outcome.logged_in = true;
    Transact(outcome, parms.strClientID);
    // A failed step keeps its own report; the logout's failure is reported
    // only when everything before it went well.
    if (login.Logout() != 0 && outcome.failed_step.empty()) Fail(outcome, "Logout", login);
  }
  if (session.StopClient() != 0 && outcome.failed_step.empty())
    Fail(outcome, "StopClient", session);
  return outcome;
}

}  // namespace mainjob
