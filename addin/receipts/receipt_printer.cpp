/*
 * Builds one printer object from the printer-type and till-type settings and drives it through the
 * same four steps, Prepare, Print, Cut and Finish. Each step returns an empty string on success or
 * a failure text. PrintOnReceiptPrinter runs every step even after one fails and reports only the
 * first failure, so Finish always gets to release and close what Prepare opened. There are four
 * kinds of printer: a system printer fed a raw print job, an OPOS control, the retail host's
 * active printer reached through automation calls on its session, and a serial printer.
 */
#include "addin/receipts/receipt_printer.h"

#include <utility>
#include <vector>

#include "addin/receipts/printer_selection.h"
#include "addin/receipts/serial_printer.h"
#include "addin/settings/settings_copies.h"
#include "addin/settings/text_operations.h"
#include "common/failure.h"
#include "platform/cups_printer.h"
#include "platform/format.h"

namespace ccaddin {
namespace {

using platform::automation::Dispatch;
using platform::automation::Variant;

// Values of lPrinterType and, for kRetailHostTill, of lTillType; kFullCut is the argument given to
// every CutPaper call.
constexpr int32_t kSystemPrinter = 0;
constexpr int32_t kOposPrinter = 1;
constexpr int32_t kSerialPrinter = 2;
constexpr int32_t kRetailHostTill = 1;
constexpr int32_t kFullCut = 100;

constexpr const char* kUnsupportedType = "printer type {} is not supported";
constexpr const char* kOposFailed = "{} failed with OPOS result code {}";
constexpr const char* kHostCallFailed = "the retail host's {} failed - {}";
constexpr const char* kHostResultFailed = "the retail host's {} failed with result code {}";
constexpr const char* kHostNotClaimed = "the retail host's printer could not be claimed";
constexpr const char* kNoHostPrinter = "the retail host has no active printer";
constexpr const char* kNoSystemPrinter = "no system printer is selected";
constexpr const char* kPrintJobFailed = "the print job on {} failed - {}";

// Success gives an empty text, so a result can go straight to the step collector; for example a
// claim answering 112 gives "ClaimDevice failed with OPOS result code 112".
std::string OposResult(const char* step, int32_t code) {
  return code == OPOS_SUCCESS ? std::string() : platform::FormatText(kOposFailed, step, code);
}

// ---- 0: the system printer ---------------------------------------------------

class SystemReceiptPrinter final : public ReceiptPrinter {
 public:
  // Chooses the system printer from the settings and never fails here; if nothing ends up
  // selected, Print reports it instead.
  std::string Prepare() override {
    CreditCardCommon::SelectWindowsPrinter();
    return {};
  }
  // A raw job gets neither the configured extra line ends nor a cut, so Cut below does nothing.
  bool TakesLineEndsBeforeCut() const override { return false; }
  std::string Print(const std::string& strText) override {
    // Prints on the current selection, which is shared state, so it is whatever
    // SelectWindowsPrinter left, including an earlier choice when the configured name matched
    // nothing.
    const std::string name = CreditCardCommon::CurrentSystemPrinter().name;
    if (name.empty()) return kNoSystemPrinter;
    const platform::Status s = platform::PrintRawJob(
        name, strText, platform::Deadline::In(platform::kPrintCommandTimeout));
    return s.ok() ? std::string() : platform::FormatText(kPrintJobFailed, name, s.context());
  }
  std::string Cut() override { return {}; }
  std::string Finish() override { return {}; }
};

// ---- 1: the OPOS control ---------------------------------------------------------

class OposReceiptPrinter final : public ReceiptPrinter {
 public:
  explicit OposReceiptPrinter(OposPrinterControl& control) : control_(control) {}

  // Opens with the configured device name, claims only when the control is not already claimed,
  // and enables only when it is not enabled. When the enable runs, the step's result is that
  // call's result code.
  std::string Prepare() override {
    const int32_t opened = CreditCardCommon::OpenReceiptPrinter(
        control_, CreditCardCommon::Settings().strOposPrinterDeviceName, nullptr);
    if (opened != OPOS_SUCCESS) return OposResult("Open", opened);
    if (!control_.Claimed()) {
      const int32_t claimed = control_.ClaimDevice(kPrinterClaimTimeoutMillis);
      if (claimed != OPOS_SUCCESS) return OposResult("ClaimDevice", claimed);
    }
    if (!control_.DeviceEnabled()) return OposResult("DeviceEnabled", control_.DeviceEnabled(true));
    return {};
  }
  std::string Print(const std::string& strText) override {
    return OposResult("PrintNormal", control_.PrintNormal(PTR_S_RECEIPT, strText));
  }
  std::string Cut() override { return OposResult("CutPaper", control_.CutPaper(kFullCut)); }
  std::string Finish() override {
    // A claim is always let go; a device that was never claimed has none.
    std::string failure;
    // A release failure is reported ahead of a close failure, but Close always runs either way.
    if (control_.Claimed()) failure = OposResult("ReleaseDevice", control_.ReleaseDevice());
    const std::string closed = OposResult("Close", CreditCardCommon::CloseReceiptPrinter(control_));
    return failure.empty() ? closed : failure;
  }

 private:
  OposPrinterControl& control_;
};

// ---- 1 on the retail host's till: its active printer ---------------------------

class HostReceiptPrinter final : public ReceiptPrinter {
 public:
  // The control is kept for the shared interface, and the session may be null, which Prepare turns
  // into kNoHostPrinter.
  HostReceiptPrinter(OposPrinterControl& control, std::shared_ptr<Dispatch> session)
      : control_(control), session_(std::move(session)) {}

  // Walks Register, SetActivePrinterNumber with the configured number, ActivePrinter and its co in
  // that order; each lookup or call that fails stores its text in failure_ and ends Prepare early.
  std::string Prepare() override {
    if (!session_) return kNoHostPrinter;
    const auto till = Object(session_->Get("Register"), "Register");
    if (!till) return failure_;
    std::vector<Variant> number = {Variant(CreditCardCommon::Settings().lRmsReceiptPrinterNo)};
    if (!Checked(till->Call("SetActivePrinterNumber", number), "Register.SetActivePrinterNumber"))
      return failure_;
    printer_ = Object(till->Get("ActivePrinter"), "Register.ActivePrinter");
    if (!printer_) return failure_;
    co_ = Object(printer_->Get("co"), "ActivePrinter.co");
    if (!co_) return failure_;
    std::string reason;
    // Given the host's printer object, the open uses the host's own device name, so no name is
    // passed. A reason it gives is preferred over the bare result code.
    const int32_t opened =
        CreditCardCommon::OpenReceiptPrinter(control_, "", printer_.get(), &reason);
    if (opened != OPOS_SUCCESS) return reason.empty() ? OposResult("co.Open", opened) : reason;
    if (!Flag("Claimed")) {
      if (!Checked(co_->Call("ClaimDevice", {Variant(kPrinterClaimTimeoutMillis)}),
                   "co.ClaimDevice"))
        return failure_;
      // Claimed is read again after a ClaimDevice that answered success, because the answer alone
      // does not prove the claim took.
      if (!Flag("Claimed")) return failure_.empty() ? kHostNotClaimed : failure_;
    }
    if (!Flag("DeviceEnabled")) {
      const platform::Status s = co_->Put("DeviceEnabled", true);
      if (!s.ok()) return platform::FormatText(kHostCallFailed, "co.DeviceEnabled", s.context());
    }
    return failure_;
  }
  std::string Print(const std::string& strText) override {
    // printer_ is null only when Prepare stopped before reaching it; failure_ is cleared so an
    // earlier step's failure is not reported a second time.
    if (!printer_) return kNoHostPrinter;
    failure_.clear();
    Checked(printer_->Call("PrintNormal", {Variant(PTR_S_RECEIPT), Variant(strText)}),
            "ActivePrinter.PrintNormal");
    return failure_;
  }
  std::string Cut() override {
    if (!co_) return kNoHostPrinter;
    failure_.clear();
    Checked(co_->Call("CutPaper", {Variant(kFullCut)}), "co.CutPaper");
    return failure_;
  }
  // Release runs whenever Prepare got as far as the printer object, even if a later step failed.
  // Both handles are then dropped, so the next use has to go through Prepare again.
  std::string Finish() override {
    failure_.clear();
    if (printer_) Checked(printer_->Call("Release", {}), "ActivePrinter.Release");
    printer_.reset();
    co_.reset();
    return failure_;
  }

 private:
  // The object in `value`; null with failure_ set.
  std::shared_ptr<Dispatch> Object(const platform::Result<Variant>& value, const char* member) {
    // An error status from Get passes straight through; a success that holds no object counts as a
    // failure too, with the text "no object".
    platform::Result<std::shared_ptr<Dispatch>> object =
        value.ok() ? value->ToObject()
                   : platform::Result<std::shared_ptr<Dispatch>>(value.status());
    if (object.ok() && *object) return *object;
    failure_ =
        platform::FormatText(kHostCallFailed, member,
                             object.ok() ? std::string("no object") : object.status().context());
    return nullptr;
  }
  // Whether the call worked and, when it answered a number, answered 0.
  bool Checked(const platform::Result<Variant>& result, const char* member) {
    if (!result.ok()) {
      failure_ = platform::FormatText(kHostCallFailed, member, result.status().context());
      return false;
    }
    // Empty and Boolean answers count as success, as does a number that cannot be read as one.
    // Only a readable non-zero code fails, for example "the retail host's co.CutPaper failed with
    // result code 111".
    if (result->IsEmpty() || result->type() == Variant::Type::Boolean) return true;
    const platform::Result<int32_t> code = result->ToLong();
    if (!code.ok() || *code == OPOS_SUCCESS) return true;
    failure_ = platform::FormatText(kHostResultFailed, member, *code);
    return false;
  }
  bool Flag(const char* property) {
    const platform::Result<Variant> value = co_->Get(property);
    // A property that cannot be read counts as false, so Prepare then tries to claim or enable.
    return value.ok() && value->ToBoolean().value_or(false);
  }

  OposPrinterControl& control_;  // not used on the host's till
  std::shared_ptr<Dispatch> session_;
  std::shared_ptr<Dispatch> printer_;
  std::shared_ptr<Dispatch> co_;
  std::string failure_;
};

// ---- 2: the serial printer ---------------------------------------------------------

class SerialReceiptPrinter final : public ReceiptPrinter {
 public:
  std::string Prepare() override {
    // The failure text of the serial helpers is the step's result, so an open that works gives no
    // failure.
    CreditCardCommon::OpenSerialPrinter();
    return CreditCardCommon::SerialPrinterFailure();
  }
  std::string Print(const std::string& strText) override {
    return CreditCardCommon::SerialWriteData(strText) == 0
               ? std::string()
               : CreditCardCommon::SerialPrinterFailure();
  }
  std::string Cut() override {
    // Only noted here; the cut is sent when the port is closed, after the text and its line ends.
    cut_ = true;
    return {};
  }
  std::string Finish() override {
    return CreditCardCommon::CloseSerialPrinter(cut_) == 0
               ? std::string()
               : CreditCardCommon::SerialPrinterFailure();
  }

 private:
  bool cut_ = false;
};

}  // namespace

// The caller's control and session are passed on only to the printer that uses them. For an
// unknown type the result is null and strReason is set, for example to "printer type 7 is not
// supported".
std::unique_ptr<ReceiptPrinter> MakeReceiptPrinter(OposPrinterControl& oPrinterControl,
                                                   std::shared_ptr<Dispatch> oRmsSession,
                                                   std::string& strReason) {
  const AddinSettings& s = CreditCardCommon::Settings();
  switch (s.lPrinterType) {
    case kSystemPrinter:
      return std::make_unique<SystemReceiptPrinter>();
    case kOposPrinter:
      if (s.lTillType == kRetailHostTill)
        return std::make_unique<HostReceiptPrinter>(oPrinterControl, std::move(oRmsSession));
      return std::make_unique<OposReceiptPrinter>(oPrinterControl);
    case kSerialPrinter:
      return std::make_unique<SerialReceiptPrinter>();
    default:
      strReason = platform::FormatText(kUnsupportedType, s.lPrinterType);
      return nullptr;
  }
}

// strText is taken by value, so the added line ends never change the caller's text. Every step
// runs whatever failed before it, so a failed claim is still followed by Print, Cut and Finish.
// For example, two line ends of "\r" turn "A" into "A\r\r"; a zero or negative count adds nothing.
// The result is 0 or 1, with strReason holding the first failure.
int32_t PrintOnReceiptPrinter(ReceiptPrinter& printer, std::string strText, int32_t lLineEnds,
                              bool bCut, std::string& strReason) {
  std::string first;
  auto step = [&](std::string failure) {
    if (first.empty()) first = std::move(failure);
  };
  step(printer.Prepare());
  if (printer.TakesLineEndsBeforeCut()) {
    const std::string line_end = CreditCardCommon::GetLineEnd();
    for (int32_t i = 0; i < lLineEnds; ++i) strText += line_end;
  }
  step(printer.Print(strText));
  if (bCut) step(printer.Cut());
  step(printer.Finish());
  strReason = first;
  return first.empty() ? 0 : 1;
}

}  // namespace ccaddin
