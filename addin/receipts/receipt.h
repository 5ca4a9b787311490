// TReceipt: the merchant or the customer copy of one finished card
// transaction as 40-column text. One object serves one copy: the caller
// sets the date, time and currency exponent (and, for a fuel card, what the
// receipt reads of the transaction), calls WriteReceiptFile, and reads
// strReceipt.
//
// The copy is made of these blocks, in order: the merchant details, the
// keep-this-copy line, date, time and reference, the till's reference, the
// card lines, the transaction and amount lines, the trailer (signature,
// authorisation, entry and verification, result) and the copy's name. The
// settings bPrintMerchantHeader, bPrintCustomerHeader,
// bRefundSigOnMerchCopy and lDumpEmvBitmap are read from the settings
// copies. Every line ends CR LF; the card number is always masked.
//
// A block that fails leaves its message in strErrorMessage and the later
// blocks are still built; WriteReceiptFile then answers 1.
//
// Unless built as text only, the copy is also written to a receipt file in
// the receipt folder (created when missing): the whole text in one atomic
// write, readable by its owner and group only. PrintReceipt prints such a
// file on the printer that the settings choose (receipt_printer.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "addin/receipts/opos_pos_printer.h"
#include "addin/receipts/product_info.h"
#include "addin/receipts/receipt_data_interpreter.h"
#include "addin/settings/till_information.h"
#include "payment_client/qvclient.h"
#include "platform/automation/dispatch.h"

namespace ccaddin {

class TReceipt {
 public:
  static constexpr std::string_view kClassName = "TReceipt";

  // The transaction date printed on the receipt (DD/MM/YY).
  std::chrono::year_month_day dtDate{};
  // The transaction time as HHMM; further characters are ignored.
  std::string strTime;
  // The number of decimals of the amounts: the base currency's exponent.
  int32_t lCurrencyExponent = 0;

  // What a fuel card's receipt reads of the transaction: the till's product
  // lines (none gives no product lines; their tables must have been built)
  // and the fuel fields the card asked for.
  std::shared_ptr<const TProductInfo> oProductInfo;
  bool bRegNoRequired = false;
  bool bMileageRequired = false;
  bool bSuppIdRequired = false;

  // What PrintReceipt reads of the add-in's state: the till's texts for
  // the top and the end of a customer receipt (none prints no lines), and
  // the retail host's session, whose register's printer serves
  // lPrinterType 1 on a till that the host runs.
  std::shared_ptr<const TReceiptDataInterpreter> oCustomerReceiptStartText;
  std::shared_ptr<const TReceiptDataInterpreter> oCustomerReceiptEndText;
  std::shared_ptr<platform::automation::Dispatch> oRmsSession;

  // Builds the copy of `oTransInfo` into strReceipt (emptied first).
  // `bMerchantCopy` picks the merchant copy, else the customer copy;
  // `bDuplicate` marks a duplicate. With `bTextOnly` only the text is
  // built and the file names are not touched. Otherwise the copy is also
  // written to strLongReceiptFileName in `strReceiptFolder`; its short name
  // is `strFileName` when that is not empty, else a new one (store, till,
  // reference, local date and time). No other file is replaced (only the
  // one this object wrote last, written again): when another has the name,
  // the copy takes the first free "<name>_<k>.rcpt" and both names say so.
  // A folder or file that cannot be written: 1 with "Failed opening
  // receipt file", nothing built. 0 when built; 1 on a failure, with
  // strErrorMessage set (a failed block: the rest of the copy is built and
  // written).
  int32_t WriteReceiptFile(const qvclient::QVClientTransInfo& oTransInfo,
                           const TTillInformation& oTillInfo, const std::string& strReceiptFolder,
                           bool bMerchantCopy, bool bDuplicate, const std::string& strFileName,
                           bool bTextOnly);

  // Prints the receipt file `strReceiptFile` (folder and long name). Its
  // lines, each with the printer's line end, go to the printer of the
  // settings, between the till's start and end texts with
  // `bPrintHostTexts`; on a merchant copy the masked `strCardNumber`, when
  // given, is shown in full (on paper only). The paper is cut with
  // `bForceCut` or the copy's cut setting. A customer copy with
  // `bCustomerReceiptDisabled` is not printed (0). 0 when printed; 1 with
  // strErrorMessage when the file cannot be read ("Failed opening receipt
  // file [<path>]", no printer touched) or the printer failed
  // ("TReceipt.PrintReceipt() Failed - <why>").
  int32_t PrintReceipt(OposPrinterControl& oPrinterControl, bool bMerchantCopy,
                       const std::string& strReceiptFile, const std::string& strCardNumber,
                       bool bPrintHostTexts, bool bForceCut, bool bCustomerReceiptDisabled);

  // Deletes the file at `strReceiptFile`; failures are ignored.
  void DeleteReceipt(const std::string& strReceiptFile);

  const std::string& strErrorMessage() const { return error_message_; }
  const std::string& strShortReceiptFileName() const { return short_file_name_; }
  const std::string& strLongReceiptFileName() const { return long_file_name_; }
  const std::string& strReceipt() const { return receipt_; }

 private:
  // The copy being built.
  struct Copy {
    const qvclient::QVClientTransInfo& record;
    const TTillInformation& till;
    bool merchant;
    bool duplicate;
  };

  // The short and long names of a new receipt file.
  void BuildReceiptFileName(const Copy& copy, const std::string& strFileName);
  // The lines of the till's start (end) text with their control codes.
  void AppendCustomerStartText(std::string& strPrintText) const;
  void AppendCustomerEndText(std::string& strPrintText) const;

  void PrintLine(std::string_view text);
  void PrintBlankLines(int32_t lCount);
  // Runs one block; a failure leaves "<class>.<block>() Failed - ..." and
  // marks the copy as failed.
  template <typename Block>
  void RunBlock(std::string_view class_name, std::string_view block_name, Block&& block);

  void PrintMerchDetails(const Copy& copy);
  void PrintDateTimeReceiptID(const Copy& copy);
  void PrintCardNameExpDate(const Copy& copy);
  void PrintEmvData(const Copy& copy);
  void PrintTransAmountDetails(const Copy& copy);
  void PrintFuelLines(const Copy& copy);
  void PrintAccountWording(const Copy& copy);
  void PrintTrailor(const Copy& copy);

  std::string error_message_;
  std::string short_file_name_;
  std::string long_file_name_;
  std::string published_;  // the file written last, which a rewrite replaces
  std::string receipt_;
  bool text_only_ = false;
  bool block_failed_ = false;
};

}  // namespace ccaddin
