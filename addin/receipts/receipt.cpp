/*
 * Builds one copy (merchant or customer) of a finished card transaction as CR LF text and, unless
 * it is text only, writes it to a receipt file. It can also print such a file. WriteReceiptFile
 * resets the object's state and opens an atomic file writer. It then runs each block (merchant
 * details, date and reference, card lines, amounts, trailer) through RunBlock. Each block appends
 * lines to receipt_ through PrintLine, so a block that throws only records its message, and the
 * later blocks still run. The finished text is written to the file in one step, and published_
 * remembers which file this object owns. PrintReceipt reads such a file back line by line. It can
 * swap the masked card number for the full one, wraps the lines in the till's host texts and hands
 * the result to a ReceiptPrinter. The tables and switches at the top map qvclient codes to receipt
 * wording.
 */
#include "addin/receipts/receipt.h"

#include <algorithm>
#include <array>
#include <utility>

#include <ctime>
#include <memory>

#include "addin/receipts/receipt_lines.h"
#include "addin/receipts/receipt_printer.h"
#include "addin/settings/cc_addin_registry.h"
#include "addin/settings/settings_copies.h"
#include "addin/settings/text_operations.h"
#include "common/failure.h"
#include "common/file_system.h"
#include "common/mervasco_string.h"
#include "common/pad_extract.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/format.h"
#include "platform/path.h"

namespace ccaddin {
namespace {

using common::MervascoString::SafeCLng;
using qvclient::QVClientTransInfo;
using namespace ReceiptLines;

// The class name of the amount block's failure text.
constexpr std::string_view kPrinterClassName = "TReceiptPrinter";
// Method name passed to FailureText for whole-copy failures of WriteReceiptFile; the text reaches
// strErrorMessage exactly as spelled here.
constexpr std::string_view kWriteMethodName = "WrtieReceiptFile";
constexpr std::string_view kFailedOpeningFile = "Failed opening receipt file";
// The {} is replaced by the path through platform::FormatText when PrintReceipt cannot open the
// file.
constexpr const char* kFailedOpeningFileFormat = "Failed opening receipt file [{}]";
constexpr std::string_view kPrintMethodName = "PrintReceipt";

// Receipt file names.
constexpr std::string_view kUnknownNumber = "UNKNOWN_";
constexpr std::string_view kNameSeparator = "_";
// Only generated names get this extension; a caller's strFileName is used as given, apart from
// separator replacement.
constexpr std::string_view kReceiptExtension = ".rcpt";
// The long name is the optional duplicate prefix, then M_ or C_, then the short name, e.g.
// "DUP_M_" plus the short name for a duplicate merchant copy.
constexpr std::string_view kDuplicatePrefix = "DUP_";
constexpr std::string_view kMerchantPrefix = "M_";
constexpr std::string_view kCustomerPrefix = "C_";
// Store and till numbers are padded to 7 characters and the transaction reference to 10, both with
// leading zeros.
constexpr int32_t kNumberWidth = 7;
constexpr int32_t kReferenceWidth = 10;
// Gives a 15-character date-time part, so the 32-byte buffer in LocalDateTime is always large
// enough.
constexpr const char* kDateTimeFormat = "%Y%m%d_%H%M%S";

// Lines in receipt_ and in the file always end CR LF; PrintReceipt replaces this with the
// printer's own line end as it reads each line.
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kKeepThisCopy = "Please keep this copy for your records";
constexpr std::string_view kMerchantCopy = "MERCHANT COPY";
constexpr std::string_view kCustomerCopy = "CUSTOMER COPY";
constexpr std::string_view kTill = "TILL : ";
constexpr std::string_view kReceiptNumber = "RCPT NO: ";
constexpr std::string_view kMerchantId = "MID  : ";
constexpr std::string_view kTerminalId = "TID  : ";
constexpr std::string_view kReference = "REF : ";
constexpr std::string_view kContactless = " CONTACTLESS";
constexpr std::string_view kAppId = "APP ID: ";
constexpr std::string_view kExpiry = "EXPIRY: ";
constexpr std::string_view kStart = "START: ";
constexpr std::string_view kPanSequence = "PAN SEQ: ";
constexpr std::string_view kAac = "AAC: ";
constexpr std::string_view kTc = "TC: ";
constexpr std::string_view kStartDate = "START DATE : ";
constexpr std::string_view kIssueNo = "ISSUE NO : ";
constexpr std::string_view kCancelledLine = "(CANCELLED)";
constexpr std::string_view kAmount = "AMOUNT ";
constexpr std::string_view kCash = "CASH ";
constexpr std::string_view kGratuity = "GRATUITY ";
constexpr std::string_view kExchangeRate = "EX RATE: 1 ";
constexpr std::string_view kTransactionCurrency = "TRANSACTION CURRENCY";
constexpr std::string_view kTotal = "TOTAL ";
constexpr std::string_view kMileage = "MILEAGE: ";
constexpr std::string_view kRegistration = "REG: ";
constexpr std::string_view kSupplementaryId = "SUPPID: ";
constexpr std::string_view kDebited = "YOUR ACCOUNT WILL BE DEBITED";
constexpr std::string_view kCredited = "YOUR ACCOUNT WILL BE CREDITED";
constexpr std::string_view kAboveAmount = "WITH THE ABOVE AMOUNT";
constexpr std::string_view kConfirmed = "TRANSACTION CONFIRMED";
constexpr std::string_view kAuthSource = "AUTH SOURCE : ";
constexpr std::string_view kAvailableSpend = "AVAILABLE SPEND: ";
constexpr std::string_view kAuthCode = "AUTH CODE:";
constexpr std::string_view kBalance = "BAL";
constexpr std::string_view kSignatureLine = "........................................";
constexpr std::string_view kMerchantSignature = "(Merchant Signature)";
constexpr std::string_view kCardholderSignature = "(Cardholder Signature)";
constexpr std::string_view kCancelled = "TRANSACTION CANCELLED";
constexpr std::string_view kDeclined = "TRANSACTION DECLINED";
constexpr std::string_view kReferred = "TRANSACTION REFERRED";
constexpr std::string_view kDuplicate = "DUPLICATE RECEIPT";

// The transaction type line and its cancelled form; an empty cancelled form
// means the extra line "(CANCELLED)" after the first.
struct TypeLine {
  std::string_view line;
  std::string_view cancelled;
};
// Entry k is printed for lTransactionType k, and values outside 0..9 print an empty type line. For
// example, a cancelled type 1 prints "SALE (CANCELLED)", while a cancelled type 2 prints "SALE
// WITH CASH" and then "(CANCELLED)".
constexpr std::array<TypeLine, 10> kTypeLines = {{
    {"", ""},  // none
    {"SALE", "SALE (CANCELLED)"},
    {"SALE WITH CASH", ""},
    {"CASH ADVANCE", "CASH ADV (CANCELLED)"},
    {"PRE AUTH", "PRE AUTH (CANCELLED)"},
    {"FINAL SALE", ""},
    {"REFUND", "REFUND (CANCELLED)"},
    {"CHEQUE AUTH", ""},
    {"PRE AUTH", "PRE AUTH (CANCELLED)"},
    {"FINAL REFUND", ""},
}};

// The chip data lines: the bit of lDumpEmvBitmap, the label and the value.
struct EmvRow {
  int bit;
  std::string_view label;
  std::string QVClientTransInfo::*value;
};
// Rows print in table order, not bit order, so the APPID row (bit 22) comes first. With
// lDumpEmvBitmap 9 (bits 0 and 3), only the AppLabel and Tvr lines are printed. Each value is read
// from the record through the pointer to member.
const std::array<EmvRow, 23> kEmvRows = {{
    {22, "APPID:", &QVClientTransInfo::strEmvApplicationIdentifier},
    {0, "AppLabel:", &QVClientTransInfo::strEmvApplicationLabel},
    {1, "PrefAppLabel:", &QVClientTransInfo::strEmvPreferredApplicationLabel},
    {2, "TransCryptoGram:", &QVClientTransInfo::strEmvTransCryptogram},
    {3, "Tvr:", &QVClientTransInfo::strEmvTvr},
    {4, "ResponseCode:", &QVClientTransInfo::strEmvResponseCode},
    {5, "CryptoAmt:", &QVClientTransInfo::strEmvCryptogramAmount},
    {6, "CryptoType:", &QVClientTransInfo::strEmvCryptogramTransType},
    {7, "TermTransDate:", &QVClientTransInfo::strEmvTerminalTransDate},
    {8, "UnpredictableNo:", &QVClientTransInfo::strEmvUnpredictableNumber},
    {9, "Iad:", &QVClientTransInfo::strEmvIad},
    {10, "Auc:", &QVClientTransInfo::strEmvAuc},
    {11, "Cid:", &QVClientTransInfo::strEmvCid},
    {12, "Cvnr:", &QVClientTransInfo::strEmvCvmr},
    {13, "AppVersion:", &QVClientTransInfo::strEmvAppVersion},
    {14, "Tsi:", &QVClientTransInfo::strEmvTsi},
    {15, "TermType:", &QVClientTransInfo::strEmvTerminalType},
    {16, "TermCaps:", &QVClientTransInfo::strEmvTerminalCapabilities},
    {17, "IacDenial:", &QVClientTransInfo::strEmvIacDenial},
    {18, "IacOnline:", &QVClientTransInfo::strEmvIacOnline},
    {19, "IacDefault:", &QVClientTransInfo::strEmvIacDefault},
    {20, "DfName:", &QVClientTransInfo::strEmvDfName},
    {21, "PanSeqNo:", &QVClientTransInfo::strEmvPanSequenceNo},
}};

// Any source not listed gives an empty text, so the trailer line reads just "AUTH SOURCE : ".
std::string_view SourceText(int32_t lAuthSource) {
  switch (lAuthSource) {
    case qvclient::QVTRANSINFO_AS_DEVICEGENAUTH:
    case qvclient::QVTRANSINFO_AS_OFFLINEDEVGEN:
      return "DEVICE GENERATED";
    case qvclient::QVTRANSINFO_AS_ONLINEAUTH:
      return "ONLINE";
    case qvclient::QVTRANSINFO_AS_VOICEAUTH:
    case qvclient::QVTRANSINFO_AS_OFFLINEVOICE:
      return "VOICE AUTH";
    case qvclient::QVTRANSINFO_AS_OFFLINEPREAUTH:
      return "PRE-AUTHORISED";
    case qvclient::QVTRANSINFO_AS_STANDINDEVGEN:
      return "STAND-iN";
    default:
      return "";
  }
}

// An unknown entry method gives an empty text, so the trailer's method line then starts with a
// space (" CP ...").
std::string_view EntryText(int32_t lDataEntry) {
  switch (lDataEntry) {
    case qvclient::QVTRANSINFO_DE_KEYED:
      return "KEYED";
    case qvclient::QVTRANSINFO_DE_SWIPED:
      return "SWIPED";
    case qvclient::QVTRANSINFO_DE_DIPPED:
      return "ICC";
    case qvclient::QVTRANSINFO_DE_TAPPED:
      return "CONTACTLESS";
    default:
      return "";
  }
}

// Prints nothing unless this copy's CVM print flag is set. A declined signature transaction shows
// no method, and unlisted methods show "NO VERIFICATION".
std::string_view VerificationText(const QVClientTransInfo& r, bool merchant) {
  if (!(merchant ? r.bMCPrintCvm : r.bCCPrintCvm)) return "";
  switch (r.lCustomerVerification) {
    case qvclient::QVTRANSINFO_CV_ONLINEPIN:
    case qvclient::QVTRANSINFO_CV_OFFLINEPIN:
      return "PIN VERIFIED";
    case qvclient::QVTRANSINFO_CV_SIGNATURE:
      return r.lResponseCode == qvclient::QVTRANSINFO_RC_DECLINED ? "" : "SIGNATURE";
    case qvclient::QVTRANSINFO_CV_PINANDSIGNATURE:
      return "PIN AND SIGNATURE";
    case qvclient::QVTRANSINFO_CV_CARDHOLDERDEVICE:
      return "CARDHOLDER DEVICE";
    default:
      return "NO VERIFICATION";
  }
}

// Refund-type test used by SignatureCaption to decide which copy carries which signature block.
bool IsRefund(int32_t lTransactionType) {
  return lTransactionType == qvclient::QVTRANSINFO_TT_REFUND ||
         lTransactionType == qvclient::QVTRANSINFO_TT_PREAUTHREFUND ||
         lTransactionType == qvclient::QVTRANSINFO_TT_FINALREFUND;
}

// Every type value from SALE to FINALSALE inclusive counts as a debit, and so does cheque auth;
// any other type, refunds included, gets the credited wording.
bool IsDebit(int32_t lTransactionType) {
  return (lTransactionType >= qvclient::QVTRANSINFO_TT_SALE &&
          lTransactionType <= qvclient::QVTRANSINFO_TT_FINALSALE) ||
         lTransactionType == qvclient::QVTRANSINFO_TT_CHEQUEAUTH;
}

// The last two digits of a day, month or year, with a leading zero.
std::string TwoDigits(int64_t n) {
  // Uses the absolute value modulo 100, padded to two digits: 123 gives "23", 5 gives "05" and -3
  // gives "03".
  return common::PadExtract().PadString(std::to_string((n < 0 ? -n : n) % 100),
                                        common::PadExtract::kZerosLeft, 2);
}

std::string TextOf(std::string_view a, std::string_view b) {
  return std::string(a) + std::string(b);
}

// The caption of the signature block of this copy, or nothing.
std::string_view SignatureCaption(const QVClientTransInfo& r, bool merchant,
                                  bool bRefundSigOnMerchCopy) {
  // A signature counts when the customer verified by signature alone or by PIN and signature.
  const bool refund = IsRefund(r.lTransactionType);
  const bool is_signed = r.lCustomerVerification == qvclient::QVTRANSINFO_CV_SIGNATURE ||
                         r.lCustomerVerification == qvclient::QVTRANSINFO_CV_PINANDSIGNATURE;
  const bool present = r.lTransactionMode == qvclient::QVTRANSINFO_TM_CUSTPRESENT;
  // With bRefundSigOnMerchCopy set, only a merchant copy of a signed, customer-present transaction
  // gets a caption, refund or not, and customer copies get none.
  if (bRefundSigOnMerchCopy) return merchant && present && is_signed ? kCardholderSignature : "";
  // Without that setting, the customer copy of a present refund carries the merchant's signature
  // block. The merchant copy of a signed, present sale carries the cardholder's.
  // Customer-not-present transactions never get a signature block.
  if (!merchant && present && refund) return kMerchantSignature;
  if (merchant && present && is_signed && !refund) return kCardholderSignature;
  return "";
}

// A part of a file name made from a caller's text: a separator or NUL in it
// becomes "_", so the name cannot lead out of the receipt folder.
std::string FileNamePart(std::string_view text) {
  std::string part(text);
  std::replace_if(
      part.begin(), part.end(), [](char c) { return c == '/' || c == '\\' || c == '\0'; }, '_');
  return part;
}

// The store's or till's number padded with "0" to 7 characters (or cut to
// its first 7), then "_"; "UNKNOWN_" for none.
std::string NumberPart(std::string_view number) {
  // "UNKNOWN_" already contains the separator. A number such as "42" becomes "0000042_". Padding
  // happens before separator replacement, so a separator inside the number is also replaced.
  if (number.empty()) return std::string(kUnknownNumber);
  return FileNamePart(
             common::PadExtract().PadString(number, common::PadExtract::kZerosLeft, kNumberWidth)) +
         std::string(kNameSeparator);
}

// The local date and time now, YYYYMMDD_HHMMSS.
std::string LocalDateTime() {
  const std::time_t now = platform::WallClock::to_time_t(platform::GetClock().WallNow());
  std::tm local{};
  // The throw is not caught by RunBlock, because naming happens before the blocks run;
  // WriteReceiptFile's outer catch turns it into a return of 1.
  if (::localtime_r(&now, &local) == nullptr) throw common::RuntimeFailure("Invalid date");
  char text[32];
  // strftime returns the count of characters written, and that count sizes the string.
  return std::string(text, std::strftime(text, sizeof text, kDateTimeFormat, &local));
}

// Each line of `interpreter` after its control code, then the normal code.
void AppendHostText(const TReceiptDataInterpreter* interpreter, std::string& strPrintText) {
  // No interpreter means the till has no text here, so nothing is appended.
  if (interpreter == nullptr) return;
  const AddinSettings& settings = CreditCardCommon::Settings();
  const std::string line_end = CreditCardCommon::GetLineEnd();
  const int32_t count = interpreter->lReceiptLineCount();
  for (int32_t i = 0; i < count; ++i) {
    // Each line is preceded by the normal or the bold control code, depending on that line's
    // control type.
    strPrintText += interpreter->GetControlType(i) == TReceiptDataInterpreter::kNormal
                        ? settings.strPrintNormalControl
                        : settings.strPrintBoldControl;
    strPrintText += interpreter->GetText(i);
    strPrintText += line_end;
  }
  // The normal code is restored after the last line so the receipt text that follows is not bold;
  // this only happens when at least one line was added.
  if (count > 0) strPrintText += settings.strPrintNormalControl + line_end;
}

}  // namespace

// Example: store "12", till "3" and reference 45 give "0000012_0000003_0000000045_" followed by
// the local date-time and ".rcpt". As a customer copy that is not a duplicate, the long name is
// "C_" plus that short name.
void TReceipt::BuildReceiptFileName(const Copy& copy, const std::string& strFileName) {
  if (strFileName.empty()) {
    short_file_name_ =
        NumberPart(copy.till.strStoreNumber) + NumberPart(copy.till.strTillNumber) +
        common::PadExtract().PadString(std::to_string(copy.record.lTransRefNo),
                                       common::PadExtract::kZerosLeft, kReferenceWidth) +
        std::string(kNameSeparator) + LocalDateTime() + std::string(kReceiptExtension);
  } else {
    short_file_name_ = FileNamePart(strFileName);
  }
  long_file_name_ = std::string(copy.duplicate ? kDuplicatePrefix : "") +
                    std::string(copy.merchant ? kMerchantPrefix : kCustomerPrefix) +
                    short_file_name_;
}

void TReceipt::AppendCustomerStartText(std::string& strPrintText) const {
  AppendHostText(oCustomerReceiptStartText.get(), strPrintText);
}

void TReceipt::AppendCustomerEndText(std::string& strPrintText) const {
  AppendHostText(oCustomerReceiptEndText.get(), strPrintText);
}

void TReceipt::DeleteReceipt(const std::string& strReceiptFile) {
  try {
    // Any failure, thrown or reported, is swallowed; the caller gets no result.
    common::FileSystem().DeleteFile(strReceiptFile);
  } catch (...) {
  }
}

int32_t TReceipt::PrintReceipt(OposPrinterControl& oPrinterControl, bool bMerchantCopy,
                               const std::string& strReceiptFile, const std::string& strCardNumber,
                               bool bPrintHostTexts, bool bForceCut,
                               bool bCustomerReceiptDisabled) {
  // Records "<class>.PrintReceipt() Failed - <reason>" through FailureText and gives the 1
  // returned for every printing failure.
  auto fail = [&](std::string_view reason) {
    error_message_ = common::FailureText(kClassName, kPrintMethodName, reason);
    return 1;
  };
  try {
    // Checked before the file is opened, so a disabled customer copy returns 0 even when its file
    // is missing.
    if (!bMerchantCopy && bCustomerReceiptDisabled) return 0;
    common::FileSystem files;
    const int32_t handle = files.OpenFile(strReceiptFile, common::FileSystem::kForReading);
    // A handle of zero or below means the open failed. The message then names the path and no
    // printer is created.
    if (handle <= 0) {
      error_message_ = platform::FormatText(kFailedOpeningFileFormat, strReceiptFile);
      return 1;
    }
    const AddinSettings& settings = CreditCardCommon::Settings();
    const bool cut = bForceCut || (bMerchantCopy ? settings.bCutPaperAfterMerchantCopy
                                                 : settings.bCutPaperAfterCustomerCopy);
    std::string reason;
    // When the printer cannot be made, the result is null and `reason` says why.
    const std::unique_ptr<ReceiptPrinter> printer =
        MakeReceiptPrinter(oPrinterControl, oRmsSession, reason);
    if (!printer) return fail(reason);

    // Only a merchant copy shows the whole card number, and only on paper.
    const bool show_number = bMerchantCopy && !strCardNumber.empty();
    // The masked form is built exactly as PrintCardNameExpDate printed it (grouped in fours after
    // masking), so ReplaceAll finds it in the file's lines.
    const std::string masked =
        show_number
            ? CreditCardCommon::GroupInFours(CreditCardCommon::MaskCardNumber(strCardNumber))
            : std::string();
    const std::string full = show_number ? CreditCardCommon::GroupInFours(strCardNumber) : "";
    const std::string line_end = CreditCardCommon::GetLineEnd();
    std::string text;
    if (bPrintHostTexts) AppendCustomerStartText(text);
    while (!files.Eof(handle)) {
      std::string line;
      // The first unreadable line stops printing, with the file system's message as the reason.
      if (files.ReadData(handle, line, true, 0) != 0) return fail(files.strErrorMessage());
      text += show_number ? ReplaceAll(line, masked, full) : line;
      text += line_end;
    }
    if (bPrintHostTexts) AppendCustomerEndText(text);
    files.CloseFile(handle);

    // The text is moved into the print call; the settings supply the line feeds before the cut,
    // and `cut` says whether to cut the paper.
    if (PrintOnReceiptPrinter(*printer, std::move(text), settings.lLineFeedsBeforePaperCut, cut,
                              reason) != 0)
      return fail(reason);
    return 0;
  } catch (...) {
    return fail(common::CurrentExceptionDescription());
  }
}

void TReceipt::PrintLine(std::string_view text) {
  // Every line, including a blank one, gets CR LF, whatever the printer later uses.
  receipt_.append(text).append(kLineEnd);
}

void TReceipt::PrintBlankLines(int32_t lCount) {
  for (int32_t i = 0; i < lCount; ++i) PrintLine("");
}

// Catches every exception so the next block still runs. Each failure overwrites error_message_, so
// only the last failed block's message remains.
template <typename Block>
void TReceipt::RunBlock(std::string_view class_name, std::string_view block_name, Block&& block) {
  try {
    block();
  } catch (...) {
    error_message_ =
        common::FailureText(class_name, block_name, common::CurrentExceptionDescription());
    block_failed_ = true;
  }
}

int32_t TReceipt::WriteReceiptFile(const QVClientTransInfo& oTransInfo,
                                   const TTillInformation& oTillInfo,
                                   const std::string& strReceiptFolder, bool bMerchantCopy,
                                   bool bDuplicate, const std::string& strFileName,
                                   bool bTextOnly) {
  try {
    // The object may be reused for another copy, so the text and the failure flag are reset on
    // every call.
    receipt_.clear();
    text_only_ = bTextOnly;
    block_failed_ = false;
    const Copy copy{oTransInfo, oTillInfo, bMerchantCopy, bDuplicate};
    // The file is written whole at the end: a crash leaves the old file or
    // none, never part of a receipt.
    platform::AtomicFileWriter file;
    std::string folder;
    if (!text_only_) {
      // No folder is no place for a receipt (not the root folder).
      if (!strReceiptFolder.empty())
        folder = platform::ResolvePath(CreditCardCommon::AddTrailingBackslash(strReceiptFolder));
      BuildReceiptFileName(copy, strFileName);
      const bool made = !folder.empty() && platform::CreateFolders(folder).ok();
      // Only runs once the receipt folder is known to exist.
      if (made) RemoveLeftOverReceiptTemporaries(folder);
      // Returns before any block runs, so strReceipt stays empty on this failure.
      if (!made || !file.Open(folder + long_file_name_).ok()) {
        error_message_ = std::string(kFailedOpeningFile);
        return 1;
      }
    }
    // 1. Merchant details.
    RunBlock(kClassName, "PrintMerchDetails", [&] { PrintMerchDetails(copy); });
    // 2. Keep this copy.
    PrintBlankLines(1);
    PrintLine(CentreText(UpperCase(kKeepThisCopy)));
    PrintBlankLines(1);
    // 3. Date, time and reference.
    RunBlock(kClassName, "PrintDateTimeReceiptID", [&] { PrintDateTimeReceiptID(copy); });
    // 4. The till's reference.
    if (!oTransInfo.strUserRef1.empty()) PrintLine(JustifyLine(kReference, oTransInfo.strUserRef1));
    // 5. Card lines.
    RunBlock(kClassName, "PrintCardNameExpDate", [&] { PrintCardNameExpDate(copy); });
    // 6.
    PrintBlankLines(1);
    // 7. Transaction and amounts.
    RunBlock(kPrinterClassName, "PrintTransAmountDetails", [&] { PrintTransAmountDetails(copy); });
    // 8. Trailer.
    RunBlock(kClassName, "PrintTrailor", [&] { PrintTrailor(copy); });
    // 9. The copy's name.
    PrintBlankLines(1);
    PrintLine(CentreText(bMerchantCopy ? kMerchantCopy : kCustomerCopy));
    if (!text_only_) {
      // The whole text goes to the writer in one append; nothing becomes visible until Publish or
      // PublishUnderFreeName.
      platform::Status written = file.Append(receipt_);
      const std::string path = folder + long_file_name_;
      std::string published = path;
      if (written.ok())
        written = path == published_ ? file.Publish() : file.PublishUnderFreeName(published);
      if (!written.ok()) {
        error_message_ = common::FailureText(kClassName, kWriteMethodName, written.ToString());
        return 1;
      }
      // Remembered so that writing the same copy again replaces this object's own file rather than
      // creating a numbered one.
      published_ = published;
      // A name taken by another copy: both names carry the number.
      const std::string name = platform::BaseName(published);
      // The prefix length is the old long length minus the old short length. For example, long
      // "M_abc.rcpt" and short "abc.rcpt" give a prefix of 2, so the published name "M_abc_1.rcpt"
      // yields the short name "abc_1.rcpt". This must run before long_file_name_ is overwritten.
      short_file_name_ = name.substr(long_file_name_.size() - short_file_name_.size());
      long_file_name_ = name;
    }
    // A failed block still leaves its copy written and published, but the caller gets 1.
    return block_failed_ ? 1 : 0;
  } catch (...) {
    error_message_ =
        common::FailureText(kClassName, kWriteMethodName, common::CurrentExceptionDescription());
    return 1;
  }
}

void TReceipt::PrintMerchDetails(const Copy& copy) {
  const TTillInformation& till = copy.till;
  const AddinSettings& settings = CreditCardCommon::Settings();
  // The header lines follow this copy's setting, and empty header fields are skipped rather than
  // printed blank.
  if (copy.merchant ? settings.bPrintMerchantHeader : settings.bPrintCustomerHeader) {
    for (const std::string* line :
         {&till.strMerchantName, &till.strAddressLine1, &till.strAddressLine2,
          &till.strAddressLine3, &till.strSitePhoneNumber}) {
      if (!line->empty()) PrintLine(*line);
    }
  }
  PrintBlankLines(1);
  // Each side of the till/receipt line is empty when its field is; the line is left out only when
  // both are empty.
  if (!till.strTillNumber.empty() || !till.strReceiptNumber.empty()) {
    PrintLine(JustifyLine(
        till.strTillNumber.empty() ? "" : TextOf(kTill, till.strTillNumber),
        till.strReceiptNumber.empty() ? "" : TextOf(kReceiptNumber, till.strReceiptNumber)));
  }
  // The merchant and terminal IDs always pass through MaskTextRange before printing.
  PrintLine(JustifyLine(
      TextOf(kMerchantId, CreditCardCommon::MaskTextRange(copy.record.strMerchantNo, 0, 5)),
      TextOf(kTerminalId, CreditCardCommon::MaskTextRange(copy.record.strTerminalID, 0, 4))));
}

void TReceipt::PrintDateTimeReceiptID(const Copy& copy) {
  // dtDate prints as DD/MM/YY, each part through TwoDigits.
  const std::string date = TwoDigits(static_cast<unsigned>(dtDate.day())) + "/" +
                           TwoDigits(static_cast<unsigned>(dtDate.month())) + "/" +
                           TwoDigits(static_cast<int>(dtDate.year()));
  const std::string_view time = strTime;
  // "0930" gives "09:30". A one-character time such as "7" gives "7:", because the min keeps
  // substr from starting past the end. The clock is padded left with spaces to 5.
  const std::string clock = std::string(time.substr(0, 2)) + ":" +
                            std::string(time.substr(std::min<size_t>(2, time.size()), 2));
  const common::PadExtract pad;
  PrintLine(JustifyLine(
      date + " " + pad.PadString(clock, common::PadExtract::kSpacesLeft, 5),
      pad.PadString(std::to_string(copy.record.lTransRefNo), common::PadExtract::kZerosLeft, 8)));
}

void TReceipt::PrintCardNameExpDate(const Copy& copy) {
  const QVClientTransInfo& r = copy.record;
  // Each optional field has a merchant-copy flag and a customer-copy flag; `copy.merchant` picks
  // which one applies.
  const bool expiry_flag = copy.merchant ? r.bMCPrintExpDate : r.bCCPrintExpDate;
  const bool start_flag = copy.merchant ? r.bMCPrintStartDate : r.bCCPrintStartDate;
  const bool issue_flag = copy.merchant ? r.bMCPrintIssueNo : r.bCCPrintIssueNo;
  const std::string masked = CreditCardCommon::MaskCardNumber(r.strPAN);
  const bool dipped = r.lDataEntry == qvclient::QVTRANSINFO_DE_DIPPED;
  const bool tapped = r.lDataEntry == qvclient::QVTRANSINFO_DE_TAPPED;

  // Scheme lines.
  if (dipped) {
    // For a chip card the label is the preferred application label, else the application label,
    // else the scheme. It appears in brackets beside the upper-cased scheme only when it differs.
    std::string label = r.strEmvPreferredApplicationLabel;
    if (label.empty()) label = r.strEmvApplicationLabel;
    if (label.empty()) label = r.strScheme;
    if (label != r.strScheme) {
      PrintLine(JustifyLine(UpperCase(r.strScheme), "(" + label + ")"));
    } else {
      PrintLine(UpperCase(r.strScheme));
    }
  } else if (tapped) {
    const std::string& label = r.strEmvPreferredApplicationLabel.empty()
                                   ? r.strEmvApplicationLabel
                                   : r.strEmvPreferredApplicationLabel;
    // A contactless card prints the scheme plus " CONTACTLESS", then its label on a separate line
    // unless it matches the scheme ignoring case.
    PrintLine(TextOf(UpperCase(r.strScheme), kContactless));
    if (!label.empty() && UpperCase(label) != UpperCase(r.strScheme)) PrintLine(label);
  } else {
    // A card that is neither chip nor contactless prints the scheme exactly as received, without
    // upper-casing.
    PrintLine(r.strScheme);
  }

  if (dipped || tapped) {
    if (!r.strEmvApplicationIdentifier.empty()) {
      PrintLine(TextOf(kAppId, r.strEmvApplicationIdentifier));
    }
    const std::string expiry = !r.strExpiryDate.empty() && expiry_flag
                                   ? TextOf(kExpiry, FormatCardDate(r.strExpiryDate))
                                   : std::string();
    const std::string start = !r.strStartDate.empty() && start_flag
                                  ? TextOf(kStart, FormatCardDate(r.strStartDate))
                                  : std::string();
    const std::string sequence = !r.strEmvPanSequenceNo.empty()
                                     ? TextOf(kPanSequence, r.strEmvPanSequenceNo)
                                     : std::string();
    // Expiry and start share the left side, with the PAN sequence number on the right; whichever
    // parts are present decide the line's shape.
    if (!expiry.empty()) {
      PrintLine(JustifyLine(expiry + " " + start, sequence));
    } else if (!start.empty()) {
      PrintLine(JustifyLine(start, sequence));
    } else if (!sequence.empty()) {
      PrintLine(sequence);
    }
    if (dipped) {
      if (!r.strEmvTransCryptogram.empty()) {
        const bool declined = r.lResponseCode == qvclient::QVTRANSINFO_RC_DECLINED;
        // A declined chip transaction labels its cryptogram AAC, and any other response labels it
        // TC.
        PrintLine(JustifyLine(TextOf(declined ? kAac : kTc, r.strEmvTransCryptogram), ""));
      }
      PrintEmvData(copy);
    }
    // Chip and contactless cards print the masked number last and skip the magnetic-stripe lines
    // below.
    PrintLine(CreditCardCommon::GroupInFours(masked));
    return;
  }

  if (expiry_flag) {
    // Here the expiry sits beside the masked number whenever the flag is set, trimmed before
    // formatting.
    PrintLine(
        JustifyLine(CreditCardCommon::GroupInFours(masked), FormatCardDate(Trim(r.strExpiryDate))));
  } else {
    PrintLine(CreditCardCommon::GroupInFours(masked));
  }
  const std::string start = !r.strStartDate.empty() && start_flag
                                ? TextOf(kStartDate, FormatCardDate(TrimLeft(r.strStartDate)))
                                : std::string();
  const std::string issue = !r.strIssueNo.empty() && issue_flag
                                ? TextOf(kIssueNo, TrimLeft(r.strIssueNo))
                                : std::string();
  if (!start.empty()) {
    PrintLine(JustifyLine(start, issue));
  } else if (!issue.empty()) {
    PrintLine(issue);
  }
}

void TReceipt::PrintEmvData(const Copy& copy) {
  const int32_t bitmap = CreditCardCommon::Settings().lDumpEmvBitmap;
  // Zero or a negative bitmap, including one with the top bit set, dumps no chip data and adds no
  // blank line.
  if (bitmap <= 0) return;
  PrintBlankLines(1);
  for (const EmvRow& row : kEmvRows) {
    if ((bitmap >> row.bit) & 1) PrintLine(JustifyLine(row.label, copy.record.*row.value));
  }
}

void TReceipt::PrintTransAmountDetails(const Copy& copy) {
  const QVClientTransInfo& r = copy.record;
  const int32_t type = r.lTransactionType;

  // 1. Transaction type.
  const bool known_type = type >= 0 && type < static_cast<int32_t>(kTypeLines.size());
  // An out-of-range type uses an empty TypeLine, which prints one empty line and no cancelled
  // line.
  const TypeLine type_line = known_type ? kTypeLines[static_cast<size_t>(type)] : TypeLine{};
  if (r.bTransactionCancelled && !type_line.cancelled.empty()) {
    PrintLine(type_line.cancelled);
  } else {
    PrintLine(type_line.line);
    if (r.bTransactionCancelled && !type_line.line.empty()) PrintLine(kCancelledLine);
  }

  // 2. A fuel card has its product lines instead of the amounts.
  if (r.lCardClass == qvclient::QVTRANSINFO_CC_PETROL) {
    PrintFuelLines(copy);
    PrintAccountWording(copy);
    return;
  }

  // 3. Amount texts.
  const bool converted = r.lDccStatus == qvclient::QVTRANSINFO_DCC_ACCEPTEDBYCUSTOMER;
  const std::string& code = converted ? r.strDccCurrCode : r.strISOCode;
  std::string sale =
      FormatCurrency(SafeCLng(converted ? r.strDccAmount : r.strSaleAmount), lCurrencyExponent);
  std::string cash = FormatCurrency(SafeCLng(r.strCashAmount), lCurrencyExponent);
  const int32_t gratuity_amount = SafeCLng(r.strGratuity);
  std::string gratuity = FormatCurrency(gratuity_amount, lCurrencyExponent);
  // Every amount text gets the currency code prefixed; the third argument is a local that is
  // thrown away.
  for (std::string* amount : {&sale, &cash, &gratuity}) {
    std::string none;
    PrefixCurrency(code, *amount, none);
  }

  // 4. Amount lines.
  switch (type) {
    case qvclient::QVTRANSINFO_TT_SALE:
    case qvclient::QVTRANSINFO_TT_PREAUTHSALE:
    case qvclient::QVTRANSINFO_TT_FINALSALE:
    case qvclient::QVTRANSINFO_TT_REFUND:
    case qvclient::QVTRANSINFO_TT_CHEQUEAUTH:
    case qvclient::QVTRANSINFO_TT_PREAUTHREFUND:
    case qvclient::QVTRANSINFO_TT_FINALREFUND:
      PrintLine(JustifyLine(kAmount, sale));
      break;
    case qvclient::QVTRANSINFO_TT_CASHADV:
      PrintLine(JustifyLine(kCash, cash));
      break;
    // Any other type, sale with cash included, prints both an amount line and a cash line.
    default:
      PrintLine(JustifyLine(kAmount, sale));
      PrintLine(JustifyLine(kCash, cash));
      break;
  }
  if (gratuity_amount > 0) PrintLine(JustifyLine(kGratuity, gratuity));

  const std::string iso_code = Trim(r.strISOCode);
  if (converted) {
    // 5. Currency conversion.
    PrintLine(TextOf(kExchangeRate, r.strDccCurrCode) + " = " + r.strExchangeRate + " " +
              r.strISOCode);
    // The base-currency amount is formatted with the record's own exponent, not with
    // lCurrencyExponent.
    const std::string base = FormatCurrency(SafeCLng(r.strSaleAmount), r.lCurrencyExponent);
    PrintLine(RightAlign(r.strISOCode + base));
    PrintLine(RightAlign(kTransactionCurrency));
    PrintLine(JustifyLine(kTotal, iso_code + base));
  } else {
    // 6. Total.
    const int32_t total = CheckedLong(int64_t{SafeCLng(r.strSaleAmount)} +
                                      SafeCLng(r.strCashAmount) + gratuity_amount);
    PrintLine(JustifyLine(kTotal, iso_code + FormatCurrency(total, lCurrencyExponent)));
  }
  PrintAccountWording(copy);
}

void TReceipt::PrintFuelLines(const Copy& copy) {
  const QVClientTransInfo& r = copy.record;
  // Without product info no product lines are printed; each line comes from oProductInfo in the
  // form for this copy.
  if (oProductInfo != nullptr) {
    for (int32_t i = 0; i < oProductInfo->lReceiptLines(); ++i) {
      PrintLine(oProductInfo->GetReceiptLine(i, copy.merchant));
    }
  }
  if (!bRegNoRequired && !bMileageRequired && !bSuppIdRequired) return;
  PrintBlankLines(1);
  // Printed when any fuel field is required; a side whose field is not required stays empty, and
  // the supplementary ID gets its own line only when it has a value.
  PrintLine(JustifyLine(
      bMileageRequired ? TextOf(kMileage, std::to_string(r.lOdometerReading)) : std::string(),
      bRegNoRequired ? TextOf(kRegistration, r.strRegistrationNo) : std::string()));
  if (bSuppIdRequired && !r.strSupplementaryId.empty()) {
    PrintLine(TextOf(kSupplementaryId, r.strSupplementaryId));
  }
}

void TReceipt::PrintAccountWording(const Copy& copy) {
  const QVClientTransInfo& r = copy.record;
  const bool authorised = r.lResponseCode == qvclient::QVTRANSINFO_RC_AUTHORISED;
  // Only an authorised or no-response transaction that was not cancelled gets this wording;
  // "TRANSACTION CONFIRMED" is added only when it was authorised.
  if (!(authorised || r.lResponseCode == qvclient::QVTRANSINFO_RC_NONE) ||
      r.bTransactionCancelled) {
    return;
  }
  PrintBlankLines(1);
  PrintLine(CentreText(IsDebit(r.lTransactionType) ? kDebited : kCredited));
  PrintLine(CentreText(kAboveAmount));
  if (authorised) {
    PrintBlankLines(1);
    PrintLine(CentreText(kConfirmed));
  }
}

void TReceipt::PrintTrailor(const Copy& copy) {
  const QVClientTransInfo& r = copy.record;
  PrintBlankLines(1);

  // The method line reads entry, CP or CNP, then verification, e.g. "ICC CP PIN VERIFIED".
  const std::string entry =
      std::string(EntryText(r.lDataEntry)) + " " +
      (r.lTransactionMode == qvclient::QVTRANSINFO_TM_CUSTPRESENT ? "CP" : "CNP");
  const std::string method = entry + " " + std::string(VerificationText(r, copy.merchant));
  const bool source_flag = copy.merchant ? r.bMCPrintAuthSource : r.bCCPrintAuthSource;
  const auto print_source = [&] {
    if (source_flag) PrintLine(TextOf(kAuthSource, SourceText(r.lAuthSource)));
  };
  // Offline spend appears only on a customer copy of a contactless transaction that reports one.
  const auto print_spend = [&] {
    if (copy.merchant || r.lDataEntry != qvclient::QVTRANSINFO_DE_TAPPED ||
        r.strAvailableOfflineSpend.empty()) {
      return;
    }
    PrintLine(JustifyLine(kAvailableSpend,
                          Trim(r.strISOCode) + FormatAmount(SafeCLng(r.strAvailableOfflineSpend),
                                                            lCurrencyExponent)));
  };
  // The cancelled, declined and referred endings share this order: method, source, spend, a blank
  // line, then the centred result.
  const auto print_result = [&](std::string_view result) {
    PrintLine(method);
    print_source();
    print_spend();
    PrintBlankLines(1);
    PrintLine(CentreText(result));
  };

  if (r.lDccStatus == qvclient::QVTRANSINFO_DCC_ACCEPTEDBYCUSTOMER) {
    // The conversion trailer text, wrapped to the receipt width, comes before every other trailer
    // line.
    for (const std::string& line : WrapText(r.strDccTrailor)) PrintLine(line);
    PrintBlankLines(1);
  }

  switch (r.lResponseCode) {
    case qvclient::QVTRANSINFO_RC_NONE:
    case qvclient::QVTRANSINFO_RC_AUTHORISED: {
      if (r.bTransactionCancelled) {
        print_result(kCancelled);
        break;
      }
      const std::string_view caption =
          SignatureCaption(r, copy.merchant, CreditCardCommon::Settings().bRefundSigOnMerchCopy);
      if (!caption.empty()) {
        PrintLine(kSignatureLine);
        PrintLine(caption);
      }
      const std::string message = UpperCase(r.strMessage);
      // The host's message replaces the auth code line when it mentions a balance or when there is
      // no auth code once trimmed.
      if (message.find(kBalance) != std::string::npos || Trim(r.strAuthCode).empty()) {
        PrintLine(message);
      } else {
        PrintLine(TextOf(kAuthCode, UpperCase(r.strAuthCode)));
      }
      PrintLine(method);
      // A transaction with no response code never prints its auth source.
      if (r.lResponseCode == qvclient::QVTRANSINFO_RC_AUTHORISED) print_source();
      print_spend();
      break;
    }
    case qvclient::QVTRANSINFO_RC_DECLINED:
      print_result(kDeclined);
      break;
    case qvclient::QVTRANSINFO_RC_REFERRED:
      print_result(kReferred);
      break;
    // Any other response code prints nothing here; only the duplicate line below may follow.
    default:
      break;
  }

  // The duplicate marker is the last trailer line, after every response-specific line.
  if (copy.duplicate) {
    PrintBlankLines(1);
    PrintLine(CentreText(kDuplicate));
  }
}

}  // namespace ccaddin
