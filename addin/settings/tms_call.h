// TTmsCall: the TMS call's script "tmscall.vbs", which lies outside the
// system and starts the download client and then the file copier. The
// configurator rewrites the script's constants with the installation's
// settings (UpdateTmsScript); the add-in and the configurator start it
// (DoTmsCall). One class serves both; the constructor chooses the variant:
//   - the add-in's takes the fuel brand's code from its table of six brands
//     and keeps the old value's first three characters in the PIN-pad
//     application's constant;
//   - the configurator's composes that constant whole from the chip
//     device's code, takes the brand's code from a look-up its caller
//     supplies, and passes DoTmsCall's parameters to the script.
//
// The script's lines keep their line ends (CR LF, LF or CR alone): a "#!"
// first line ending in LF still starts the script directly. Every value is
// checked before anything is written (no "$" or backtick, which a shell
// would expand inside the quotes), a script without a single constant line
// is left alone, and a rewrite replaces the script in one atomic step under
// its lock, so a refused or failed update leaves it as it was. What went
// wrong goes to the caller's log as its error line ("ERROR  : " and the
// text); the object keeps nothing between calls.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace ccaddin {

class TTmsCall {
 public:
  enum class Variant { kAddin, kConfigurator };
  // Writes one error text into the caller's log; may be empty.
  using ErrorLog = std::function<void(const std::string& strError)>;
  // The configurator's fuel list: the code of a fuel brand, empty when it
  // knows none.
  using FuelBrandCode = std::function<std::string(const std::string& strFuelType)>;

  static constexpr std::string_view kScriptName = "tmscall.vbs";

  // The error texts (after "ERROR  : ").
  static constexpr const char* kNotUpdatedFormat = "TMS SCRIPT NOT UPDATED - {}";
  static constexpr const char* kInvalidFormat = "invalid {}";
  static constexpr const char* kNotStartedFormat = "TMS SCRIPT NOT STARTED - {} - {}";
  // Why a script was not started, besides the exec's own error.
  static constexpr std::string_view kNoFolder = "no folder is configured";
  static constexpr std::string_view kSymbolicLink = "a symbolic link";
  static constexpr std::string_view kNotRegularFile = "not a regular file";
  static constexpr std::string_view kWritableByOthers = "writable by group or others";
  // Why a script was not rewritten: not one line holds a constant.
  static constexpr std::string_view kNoConstants = "no constants found";

  // The values a rewrite checks, by the names its refusal gives them.
  static constexpr std::string_view kMerchantId = "merchant id";
  static constexpr std::string_view kClientId = "client id";
  static constexpr std::string_view kFolder = "folder";
  static constexpr std::string_view kCurrency = "currency";
  static constexpr std::string_view kAcquirer = "acquirer";
  static constexpr std::string_view kFuelType = "fuel type";
  static constexpr std::string_view kComPort = "COM port";
  static constexpr std::string_view kChipDeviceName = "chip device name";
  // The longest value a constant takes.
  static constexpr size_t kMaxValueLength = 255;

  // What UpdateTmsScript did.
  struct Outcome {
    enum Kind {
      kRewritten,
      // No script, or one that cannot be read: nothing changed.
      kMissing,
      // A value failed its check, the script holds no constant line, or
      // the rewrite could not be stored: the script is as it was, `reason`
      // says why.
      kRefused,
    } kind = kMissing;
    std::string reason;
    bool operator==(const Outcome&) const = default;
  };

  explicit TTmsCall(Variant variant = Variant::kAddin, ErrorLog error_log = nullptr,
                    FuelBrandCode fuel_brand_code = nullptr);

  // Rewrites the constants of `strFolder`/tmscall.vbs: the two programs'
  // paths, the folders, the ids, the application names composed from the
  // currency, acquirer, fuel type, mode flag (set when the PIN pad reads
  // the cards) and chip device, and the COM port's number.
  Outcome UpdateTmsScript(const std::string& strMerchantID, const std::string& strClientID,
                          const std::string& strFolder, const std::string& strBaseCurrency,
                          const std::string& strAcquirer, const std::string& strFuelType,
                          bool bMode, const std::string& strComPort,
                          const std::string& strChipDeviceName);

  // Starts `strFolder`/tmscall.vbs on its own, not waiting for it, with the
  // words of `strParameters` as its arguments (the add-in passes none). It
  // is started only when it is a regular file, not a link, that neither
  // group nor others may write. True when it runs; otherwise the log gets
  // the path and the reason.
  bool DoTmsCall(const std::string& strFolder, const std::string& strParameters = {});

 private:
  void LogError(const std::string& text) const;
  Outcome Refuse(std::string reason) const;
  // The three application names; false with the name of the value that
  // made one unusable.
  struct Names {
    std::string pinpad, fuel, offline;
  };
  bool Compose(const std::string& currency, const std::string& acquirer,
               const std::string& fuel_type, bool mode, const std::string& chip_device,
               Names& names, std::string_view& invalid) const;

  Variant variant_;
  ErrorLog error_log_;
  FuelBrandCode fuel_brand_code_;
};

}  // namespace ccaddin
