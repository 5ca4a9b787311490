// The simulated PIN entry device: the PIN-pad application's dialogue on a
// pseudo-terminal or on a loopback TCP port (plain or IP-to-serial framing),
// served by the simulated switch's engine. A script (the switch's steps) runs
// first; after it the application answers every request from a card fixture
// for its protocol version, with its own payload codec, and injects the
// faults asked for a request code.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/serial_port.h"
#include "simulators/switch_sim.h"

namespace sim {

// Wire codes of the PIN-pad dialogue.
inline constexpr const char* kOpenCardCode = "c";          // 31
inline constexpr const char* kAddAmountCode = "a";         // 32
inline constexpr const char* kPreOnlineCode = "q";         // 33
inline constexpr const char* kCloseCardCode = "f";         // 36
inline constexpr const char* kPinBypassCode = "y";         // 39
inline constexpr const char* kFallbackCode = "x";          // 41
inline constexpr const char* kStartTransactionCode = ".";  // 65
inline constexpr const char* kNotifyConfirmCode = "/";     // 66
inline constexpr const char* kFuelRequirementCode = "FC";  // 68
inline constexpr const char* kConfirmCode = "$";           // 50
inline constexpr const char* kSaveCode = "!";              // 49
inline constexpr const char* kBatchCode = "B";             // 4
inline constexpr const char* kStoredCode = "S";            // 10
inline constexpr const char* kReaderStatusCode = "1";      // 47
inline constexpr const char* kRemoveCardCode = "&";        // 51

// The card in the device and what its chip says.
struct PinPadCard {
  std::string entry = "D";  // data-entry letter: K, S, D, C
  std::string pan, track2, expiry, aid, label, preferred_label, cardholder, sequence_no;
  std::string force_online = "N";
  std::string cvm = "F";               // cardholder verification letter
  std::string cvm_results = "1F0302";  // CVM results
  std::string response = "A";          // pre-online and close-card response letter
  std::string terminal_type, cryptogram, aip, atc, unpredictable, tvr, cryptogram_type, iad,
      df_name, app_version, cid, offline_spend, capabilities, form_factor, customer_data,
      transaction_info;
  std::string emv_response, cryptogram_amount, terminal_date, auc, tsi, iac_denial, iac_online,
      iac_default;
  std::string currency_numeric;
  bool accept_start = true;         // answer to start transaction
  std::string entry_bitmap = "15";  // ways of card entry supported
  bool fallback_allowed = false;
  // An Allstar fuel card's chip restrictions, the seven fields of the chip
  // fuel requirement answer.
  std::string fuel_validation_data = "C088", fuel_type = "C", fuel_registration = "AB12 CDE",
              fuel_supplementary_id = "D7", fuel_date_time = "FEFFFFFF",
              fuel_products = "199250311", fuel_max_volume = "40000";
  // The answer to a fallback query; empty: "A" when fallback_allowed, else
  // "D".
  std::string fallback;
  // The close-card answer's response letter (A, R, D, W) and the entry the
  // device really used (a chip card falling back to the stripe); empty:
  // `response` and `entry`.
  std::string close_response, close_entry;
  // The answer to a confirm request: 17 fields with the EMV values, or the
  // outcome, referral number and message alone.
  bool confirm_with_emv = false;
  // The card reader's answers to status requests, letters joined with ","
  // (N not inserted, I inserted, W tapped, F fallback, ...): each request
  // takes the next, the last one repeats.
  std::string reader_states = "I";

  // A Visa chip card read from its chip, with every value of the dialogue set.
  static PinPadCard Example();
  // "name=value" lines ('#' starts a comment) with the member names above.
  static bool Parse(const std::string& text, PinPadCard* card, std::string* error);
};

enum class PinPadFault {
  kNone,
  kSilence,         // no answer
  kDelay,           // delay packets, then the answer
  kStatus,          // a status packet, then the answer
  kError,           // an error packet with `error_code`
  kBypassQuestion,  // the PIN-bypass question in place of the pre-online answer
  kOtherType,       // an answer of another packet type
  kDrop,            // the connection is dropped
};

struct PinPadFaultSpec {
  PinPadFault fault = PinPadFault::kNone;
  long error_code = 0;
  int count = 1;  // delay packets
};

// The application: answers one request at a time.
class PinPadApplication {
 public:
  PinPadApplication(PinPadCard card, std::string version);
  // The answer to a request (header and payload as read).
  SwitchOptions::Reply Answer(const SwitchHeader& header, const std::string& payload);

  // Record fields joined as the device writes them: commas between, a field
  // holding a comma or a quote enclosed in quotes.
  static std::string Join(const std::vector<std::string>& fields);
  // With `masked`, the card number as the device shows it under end-to-end
  // encryption (reader index -1): its first six and last four digits.
  std::string OpenCardAnswer(bool masked = false) const;
  std::string AddAmountAnswer(bool masked = false) const;
  std::string PreOnlineAnswer() const;
  std::string CloseCardAnswer() const;
  std::string StartTransactionAnswer() const;
  std::string FuelRequirementAnswer() const;
  std::string ConfirmAnswer() const;
  // The next of the card's reader states and no failed reads.
  std::string ReaderStatusAnswer();

  // Faults by request code, used once each.
  std::map<std::string, PinPadFaultSpec> faults;

  // The device's store of offline transactions: whole packets (header and
  // payload). A save request ("!") from the till is kept as received and
  // answered with a save response carrying the device's next reference. A
  // batch request ("B") starts the upload: the device sends its stored
  // packets one at a time, each after the till has handed back the
  // switch's answer to the one before ("!" or "S" passes it and removes it;
  // an error packet leaves it stored), and ends with "B".
  void SetStore(std::vector<std::string> packets);
  std::vector<std::string> Store() const;

 private:
  // The next step of an upload: the next stored packet, or the batch
  // answer that ends it.
  SwitchOptions::Reply NextStored();

  std::string Packet(const std::string& code, const std::string& payload, char direction = 'P',
                     long error_code = 0) const;
  // The protocol version as a number: "4.5" gives 45.
  int Version() const;

  PinPadCard card_;
  std::string version_;

  mutable std::mutex store_mutex_;
  std::vector<std::string> store_;
  // During an upload: the stored packet last sent, and whether one is.
  size_t upload_at_ = 0;
  bool uploading_ = false;
  long next_reference_ = 1;
  // Reader status requests answered so far.
  size_t reader_polls_ = 0;
};

struct PinPadOptions {
  enum class Transport { kPseudoTerminal, kTcpPlain, kTcpIpToSerial };
  Transport transport = Transport::kPseudoTerminal;
  uint16_t port = 0;  // TCP: 0 for any free port
  std::string version = "4.5";
  PinPadCard card;
  std::map<std::string, PinPadFaultSpec> faults;
  bool echo = false;
  // The device's own RSA key pair and its index: the script's public-key
  // step answers with it and its session-key step opens the key with it.
  RsaKeyPair rsa;
  long rsa_key_index = 0;
  // Stored offline transactions the device holds at the start (whole
  // packets of type 49 or 10).
  std::vector<std::string> stored;
};

class SimulatedPinPad {
 public:
  // A device whose dialogue is `script` alone, on a pseudo-terminal.
  bool Start(SwitchScript script, std::string* error = nullptr);
  // The application's dialogue after `script`. False with a reason.
  bool Start(const PinPadOptions& options, SwitchScript script = {}, std::string* error = nullptr);
  void Stop();

  // The pseudo-terminal device for the client, or the TCP port.
  const std::string& Device() const { return pty_.device(); }
  uint16_t Port() const { return peer_.Port(); }
  SimulatedSwitch& Peer() { return peer_; }
  // The application's store of offline transactions (none without one).
  std::vector<std::string> Store() const;

 private:
  platform::PseudoTerminal pty_;
  // Outlives the engine, whose thread answers through it.
  std::unique_ptr<PinPadApplication> app_;
  SimulatedSwitch peer_;
};

}  // namespace sim
