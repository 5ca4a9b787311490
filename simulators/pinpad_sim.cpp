/*
 * Serves a simulated PIN-pad application behind the simulated switch engine. SimulatedPinPad opens
 * a pseudo-terminal or a TCP port, builds a PinPadApplication from the options and gives the
 * engine a responder that calls Answer for each request it reads. Answer first handles the offline
 * store (saves, batch uploads and the switch's answers during an upload) under store_mutex_. It
 * then builds the card's answer for the request code with the Join codec and applies at most one
 * queued fault for that code. PinPadCard::Parse fills a card from name=value text through the
 * kCardFields table of member pointers.
 */
#include "simulators/pinpad_sim.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <utility>

namespace sim {
namespace {

// Error codes carried in the header of error packets: 1 for a request code that Answer does not
// handle, 2 for a fuel requirement request that carries a payload.
constexpr long kUnknownRequestCode = 1;
constexpr const char* kUnknownRequestText = "Unknown request";
constexpr const char* kStatusText = "1,Please wait";
constexpr long kUnexpectedPayloadCode = 2;
constexpr const char* kUnexpectedPayloadText = "Unexpected request payload";

// The members a card file may set.
struct CardField {
  // Each table entry sets exactly one of text and flag. Parse writes the string member through
  // text when it is set, and otherwise parses true or false into the bool member through flag.
  const char* name;
  std::string PinPadCard::*text;
  bool PinPadCard::*flag;
};
const CardField kCardFields[] = {
    {"entry", &PinPadCard::entry, nullptr},
    {"pan", &PinPadCard::pan, nullptr},
    {"track2", &PinPadCard::track2, nullptr},
    {"expiry", &PinPadCard::expiry, nullptr},
    {"aid", &PinPadCard::aid, nullptr},
    {"label", &PinPadCard::label, nullptr},
    {"preferred_label", &PinPadCard::preferred_label, nullptr},
    {"cardholder", &PinPadCard::cardholder, nullptr},
    {"sequence_no", &PinPadCard::sequence_no, nullptr},
    {"force_online", &PinPadCard::force_online, nullptr},
    {"cvm", &PinPadCard::cvm, nullptr},
    {"cvm_results", &PinPadCard::cvm_results, nullptr},
    {"response", &PinPadCard::response, nullptr},
    {"terminal_type", &PinPadCard::terminal_type, nullptr},
    {"cryptogram", &PinPadCard::cryptogram, nullptr},
    {"aip", &PinPadCard::aip, nullptr},
    {"atc", &PinPadCard::atc, nullptr},
    {"unpredictable", &PinPadCard::unpredictable, nullptr},
    {"tvr", &PinPadCard::tvr, nullptr},
    {"cryptogram_type", &PinPadCard::cryptogram_type, nullptr},
    {"iad", &PinPadCard::iad, nullptr},
    {"df_name", &PinPadCard::df_name, nullptr},
    {"app_version", &PinPadCard::app_version, nullptr},
    {"cid", &PinPadCard::cid, nullptr},
    {"offline_spend", &PinPadCard::offline_spend, nullptr},
    {"capabilities", &PinPadCard::capabilities, nullptr},
    {"form_factor", &PinPadCard::form_factor, nullptr},
    {"customer_data", &PinPadCard::customer_data, nullptr},
    {"transaction_info", &PinPadCard::transaction_info, nullptr},
    {"emv_response", &PinPadCard::emv_response, nullptr},
    {"cryptogram_amount", &PinPadCard::cryptogram_amount, nullptr},
    {"terminal_date", &PinPadCard::terminal_date, nullptr},
    {"auc", &PinPadCard::auc, nullptr},
    {"tsi", &PinPadCard::tsi, nullptr},
    {"iac_denial", &PinPadCard::iac_denial, nullptr},
    {"iac_online", &PinPadCard::iac_online, nullptr},
    {"iac_default", &PinPadCard::iac_default, nullptr},
    {"currency_numeric", &PinPadCard::currency_numeric, nullptr},
    {"fuel_validation_data", &PinPadCard::fuel_validation_data, nullptr},
    {"fuel_type", &PinPadCard::fuel_type, nullptr},
    {"fuel_registration", &PinPadCard::fuel_registration, nullptr},
    {"fuel_supplementary_id", &PinPadCard::fuel_supplementary_id, nullptr},
    {"fuel_date_time", &PinPadCard::fuel_date_time, nullptr},
    {"fuel_products", &PinPadCard::fuel_products, nullptr},
    {"fuel_max_volume", &PinPadCard::fuel_max_volume, nullptr},
    {"entry_bitmap", &PinPadCard::entry_bitmap, nullptr},
    {"accept_start", nullptr, &PinPadCard::accept_start},
    {"fallback_allowed", nullptr, &PinPadCard::fallback_allowed},
    {"fallback", &PinPadCard::fallback, nullptr},
    {"close_response", &PinPadCard::close_response, nullptr},
    {"close_entry", &PinPadCard::close_entry, nullptr},
    {"confirm_with_emv", nullptr, &PinPadCard::confirm_with_emv},
    {"reader_states", &PinPadCard::reader_states, nullptr},
};

// The reader index of a request (its first field) that asks for masked card
// numbers.
constexpr const char* kMaskedReader = "-1";
constexpr size_t kMaskKeepFront = 6, kMaskKeepBack = 4;

// A number of 10 characters or fewer comes back unchanged. A longer one keeps six characters in
// front and four behind, with a star for each one between, so "1234567890123456" becomes
// "123456******3456".
std::string Masked(const std::string& pan) {
  if (pan.size() <= kMaskKeepFront + kMaskKeepBack) return pan;
  return pan.substr(0, kMaskKeepFront) +
         std::string(pan.size() - kMaskKeepFront - kMaskKeepBack, '*') +
         pan.substr(pan.size() - kMaskKeepBack);
}

// Returns the text up to the first comma. With no comma, find gives npos and the whole payload
// comes back, so "-1,500" and "-1" both give "-1".
std::string FirstField(const std::string& payload) {
  return payload.substr(0, payload.find(','));
}

}  // namespace

bool PinPadCard::Parse(const std::string& text, PinPadCard* card, std::string* error) {
  std::istringstream in(text);
  std::string line;
  // line_no counts every line, blank and comment lines included, so error messages point at the
  // line as it stands in the file.
  for (int line_no = 1; std::getline(in, line); ++line_no) {
    // Drops the carriage return of CRLF line ends so that it does not end up in the value.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    // The name is everything before the first '='. The value is everything after it, so a value
    // may itself hold '=' or blanks.
    const size_t eq = line.find('=');
    const std::string name = line.substr(0, eq);
    const CardField* field = nullptr;
    // A line without '=' never matches a field, so it is reported as an unknown field.
    for (const CardField& f : kCardFields)
      if (eq != std::string::npos && name == f.name) field = &f;
    if (field == nullptr) {
      if (error) *error = "line " + std::to_string(line_no) + ": unknown card field: " + line;
      // Returning early leaves the members set by earlier lines in place in card.
      return false;
    }
    const std::string value = line.substr(eq + 1);
    if (field->text) {
      card->*field->text = value;
    } else if (value == "true" || value == "false") {
      card->*field->flag = value == "true";
    } else {
      if (error) *error = "line " + std::to_string(line_no) + ": true or false: " + line;
      return false;
    }
  }
  return true;
}

// Members not set here keep their defaults from the struct, such as cvm, response and the fuel
// fields.
PinPadCard PinPadCard::Example() {
  PinPadCard c;
  c.entry = "D";
  c.pan = "4761739001010010";
  c.track2 = "4761739001010010=2212";
  c.expiry = "2212";
  c.aid = c.df_name = "A0000000031010";
  c.label = "VISA CREDIT";
  c.preferred_label = "Visa Credit";
  c.cardholder = "SMITH/JOHN";
  c.sequence_no = "01";
  c.terminal_type = "22";
  c.cryptogram = "1234567890ABCDEF";
  c.aip = "5800";
  c.atc = "0001";
  c.unpredictable = "12345678";
  c.tvr = "0000008000";
  c.cryptogram_type = "00";
  c.iad = "06010A03A00000";
  c.app_version = "008C";
  c.cid = "80";
  c.offline_spend = "5000";
  c.capabilities = "E0B8C8";
  c.emv_response = "00";
  c.cryptogram_amount = "1000";
  c.terminal_date = "250203";
  c.auc = "FF00";
  c.tsi = "E800";
  c.iac_denial = "0000000000";
  c.iac_online = c.iac_default = "F000000000";
  c.currency_numeric = "826";
  return c;
}

PinPadApplication::PinPadApplication(PinPadCard card, std::string version)
    : card_(std::move(card)), version_(std::move(version)) {}

// Multiplies the part before the first dot by ten and adds the part after it, so "3.8" gives 38
// and "4.6" gives 46. A version without a dot gives 0, which leaves PreOnlineAnswer at its
// shortest form.
int PinPadApplication::Version() const {
  const size_t dot = version_.find('.');
  if (dot == std::string::npos) return 0;
  return std::atoi(version_.substr(0, dot).c_str()) * 10 +
         std::atoi(version_.substr(dot + 1).c_str());
}

// A field is copied as is unless it holds a comma or a quote. Such a field is wrapped in quotes
// and each quote inside is doubled, so say "hi" becomes "say ""hi""". Empty fields still take
// their comma, so a trailing empty field ends the record with a comma.
std::string PinPadApplication::Join(const std::vector<std::string>& fields) {
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += ',';
    const std::string& f = fields[i];
    if (f.find(',') == std::string::npos && f.find('"') == std::string::npos) {
      out += f;
      continue;
    }
    out += '"';
    for (char c : f) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  return out;
}

// Every packet the application writes carries its own protocol version string. direction defaults
// to 'P' and error_code to 0; only error packets override them.
std::string PinPadApplication::Packet(const std::string& code, const std::string& payload,
                                      char direction, long error_code) const {
  SwitchHeader h;
  h.version = version_;
  h.code = code;
  h.direction = direction;
  h.error_code = error_code;
  return EncodePacket(h, payload);
}

// Seven fields. When masked, the number is shortened by Masked and track 2 is left empty, so the
// full card number is not sent.
std::string PinPadApplication::OpenCardAnswer(bool masked) const {
  const PinPadCard& c = card_;
  const std::string pan = masked ? Masked(c.pan) : c.pan;
  return Join(
      {c.entry, pan, masked ? "" : c.track2, c.aid, c.label, c.preferred_label, c.force_online});
}

// Fourteen fields, with the entry letter in both of the first two. Masking works as in
// OpenCardAnswer, and the empty fields are sent as empty positions.
std::string PinPadApplication::AddAmountAnswer(bool masked) const {
  const PinPadCard& c = card_;
  const std::string pan = masked ? Masked(c.pan) : c.pan;
  return Join({c.entry, c.entry, pan, masked ? "" : c.track2, c.aid, c.label, c.preferred_label,
               c.cardholder, c.sequence_no, "", c.expiry, "", "", c.currency_numeric});
}

// Every version gets eighteen fields, and more are added by version: offline_spend from 38 (19
// fields), four more from 45 (23) and one trailing empty field from 46 (24). The default "4.5"
// gives 45, so its answer has 23 fields.
std::string PinPadApplication::PreOnlineAnswer() const {
  const PinPadCard& c = card_;
  std::vector<std::string> fields = {
      c.cvm,     c.force_online,  c.response, c.terminal_type,   c.cryptogram, c.aip,
      c.atc,     c.unpredictable, c.tvr,      c.cryptogram_type, c.iad,        c.aid,
      c.df_name, c.app_version,   c.cid,      c.cvm_results,     c.entry,      c.track2};
  const int version = Version();
  if (version >= 38) fields.push_back(c.offline_spend);
  if (version >= 45) {
    fields.insert(fields.end(),
                  {c.capabilities, c.form_factor, c.customer_data, c.transaction_info});
  }
  if (version >= 46) fields.emplace_back();
  return Join(fields);
}

// Twenty-six fields. A non-empty close_response or close_entry replaces response in the first
// position or entry in the twenty-fifth, so the close can report an entry other than the
// pre-online answer's.
std::string PinPadApplication::CloseCardAnswer() const {
  const PinPadCard& c = card_;
  return Join({c.close_response.empty() ? c.response : c.close_response,
               c.emv_response,
               c.cryptogram_amount,
               c.cryptogram_type,
               c.terminal_date,
               c.cryptogram,
               c.aip,
               c.atc,
               c.unpredictable,
               c.tvr,
               c.iad,
               c.auc,
               c.cid,
               c.cvm_results,
               c.aid,
               c.df_name,
               c.app_version,
               c.tsi,
               c.terminal_type,
               c.capabilities,
               c.iac_denial,
               c.iac_online,
               c.iac_default,
               c.force_online,
               c.close_entry.empty() ? c.entry : c.close_entry,
               c.track2});
}

// Outcome "0", an empty referral number and the message make 3 fields. With confirm_with_emv the
// 14 EMV values follow, giving 17.
std::string PinPadApplication::ConfirmAnswer() const {
  const PinPadCard& c = card_;
  std::vector<std::string> fields = {"0", "", "CONFIRMED"};
  if (c.confirm_with_emv) {
    fields.insert(fields.end(), {c.cryptogram_amount, c.terminal_date, c.auc, c.capabilities,
                                 c.iac_denial, c.iac_online, c.iac_default, c.df_name,
                                 c.unpredictable, c.cid, c.iad, c.app_version, c.atc, c.aip});
  }
  return Join(fields);
}

std::string PinPadApplication::StartTransactionAnswer() const {
  // The accept or decline letter comes from accept_start, followed by the supported entry bitmap.
  return Join({card_.accept_start ? "A" : "D", card_.entry_bitmap});
}

std::string PinPadApplication::FuelRequirementAnswer() const {
  const PinPadCard& c = card_;
  return Join({c.fuel_validation_data, c.fuel_type, c.fuel_registration, c.fuel_supplementary_id,
               c.fuel_date_time, c.fuel_products, c.fuel_max_volume});
}

// Both store accessors take store_mutex_, because the engine thread changes store_ inside Answer
// while the owner may read or replace it.
void PinPadApplication::SetStore(std::vector<std::string> packets) {
  const std::lock_guard<std::mutex> lock(store_mutex_);
  store_ = std::move(packets);
}

std::vector<std::string> PinPadApplication::Store() const {
  const std::lock_guard<std::mutex> lock(store_mutex_);
  // Returns a copy, so later saves or uploads do not change the caller's vector.
  return store_;
}

// Called only from Answer with store_mutex_ held. upload_at_ is the index of the packet to send
// next. Once it reaches the end of store_, the upload is over and uploading_ is cleared before the
// batch answer goes out.
SwitchOptions::Reply PinPadApplication::NextStored() {
  if (upload_at_ < store_.size()) return {{store_[upload_at_]}, false};
  uploading_ = false;
  // The batch answer: no totals of its own.
  return {{Packet(kBatchCode, Join({"0", "0", "0", "0", "0", "", "0"}))}, false};
}

// Splits reader_states on commas on every call, so "I,W,N" answers I, then W, then N for every
// later poll. An empty string still yields one empty state, so states is never empty and size() -
// 1 does not underflow.
std::string PinPadApplication::ReaderStatusAnswer() {
  std::vector<std::string> states;
  for (size_t at = 0;;) {
    const size_t comma = card_.reader_states.find(',', at);
    states.push_back(card_.reader_states.substr(at, comma - at));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  // reader_polls_ is counted under store_mutex_. The index stops at the last state, so that state
  // repeats.
  const std::lock_guard<std::mutex> lock(store_mutex_);
  const std::string& state = states[std::min(reader_polls_++, states.size() - 1)];
  return Join({state, "0"});
}

// Works in three stages: the store cases under store_mutex_, which answer at once; the payload for
// the request code; then the single fault queued for the request code, which is removed from
// faults when used. The payload is built before the fault lookup, so a side effect such as a
// counted reader poll still happens when the fault withholds or replaces the answer.
SwitchOptions::Reply PinPadApplication::Answer(const SwitchHeader& header,
                                               const std::string& request) {
  const std::string& code = header.code;
  {
    const std::lock_guard<std::mutex> lock(store_mutex_);
    // Any packet toward the device ('P') is taken as the switch's answer to store_[upload_at_]. A
    // save or stored answer erases that packet and the next one slides into the same index; any
    // other answer moves on. With [A, B] stored, an error for A moves to B, and a save answer for
    // B erases B, leaving [A] and ending the upload.
    if (uploading_ && header.direction == 'P') {
      // The switch's answer to the stored packet last sent.
      if (code == kSaveCode || code == kStoredCode)
        store_.erase(store_.begin() + static_cast<std::ptrdiff_t>(upload_at_));
      else
        ++upload_at_;
      return NextStored();
    }
    // A batch request restarts the upload from the first stored packet. With an empty store, the
    // batch answer is sent at once.
    if (code == kBatchCode) {
      uploading_ = true;
      upload_at_ = 0;
      return NextStored();
    }
    if (code == kSaveCode) {
      // The request is re-encoded with its own header and kept whole. References count up from 1
      // and are never reused, so the first save is answered "1,,".
      store_.push_back(EncodePacket(header, request));
      return {{Packet(kSaveCode, Join({std::to_string(next_reference_++), "", ""}))}, false};
    }
  }
  // code_out starts as the request code and differs only for the PIN-bypass answer and the
  // kOtherType fault.
  std::string code_out = code, payload;
  if (code == kOpenCardCode) {
    payload = OpenCardAnswer(FirstField(request) == kMaskedReader);
  } else if (code == kAddAmountCode) {
    payload = AddAmountAnswer(FirstField(request) == kMaskedReader);
  } else if (code == kPreOnlineCode) {
    payload = PreOnlineAnswer();
  } else if (code == kPinBypassCode && header.direction == 'P') {
    // The till's answer to the PIN-bypass question: the card goes on.
    code_out = kPreOnlineCode;
    payload = PreOnlineAnswer();
  } else if (code == kCloseCardCode) {
    payload = CloseCardAnswer();
  } else if (code == kStartTransactionCode) {
    payload = StartTransactionAnswer();
  } else if (code == kNotifyConfirmCode) {
    payload.clear();
  } else if (code == kFallbackCode) {
    // A non-empty fallback string is sent as is; otherwise the letter follows fallback_allowed.
    payload = !card_.fallback.empty() ? card_.fallback : card_.fallback_allowed ? "A" : "D";
  } else if (code == kFuelRequirementCode) {
    // The request is the header alone.
    if (!request.empty())
      return {{Packet(kErrorCode, kUnexpectedPayloadText, 'P', kUnexpectedPayloadCode)}, false};
    payload = FuelRequirementAnswer();
  } else if (code == kConfirmCode) {
    payload = ConfirmAnswer();
  } else if (code == kReaderStatusCode) {
    payload = ReaderStatusAnswer();
  } else if (code == kRemoveCardCode) {
    payload.clear();
  } else {
    // Unhandled codes are answered with error code 1 and never reach the fault table.
    return {{Packet(kErrorCode, kUnknownRequestText, 'P', kUnknownRequestCode)}, false};
  }

  SwitchOptions::Reply reply;
  PinPadFaultSpec fault;
  // Faults are looked up by the request code, not code_out, so the answer to a PIN-bypass reply is
  // faulted under kPinBypassCode.
  if (auto it = faults.find(code); it != faults.end()) {
    fault = it->second;
    faults.erase(it);
  }
  // Silence, drop, error and bypass question return without the built answer. Delay, status and
  // other type fall through, so the answer is still sent after any extra packets.
  switch (fault.fault) {
    case PinPadFault::kNone:
      break;
    case PinPadFault::kSilence:
      return reply;
    case PinPadFault::kDrop:
      reply.drop = true;
      return reply;
    case PinPadFault::kDelay:
      // count delay packets go first. With a count of 0 or less, only the answer is sent.
      for (int i = 0; i < fault.count; ++i) reply.packets.push_back(Packet(kDelayCode, ""));
      break;
    case PinPadFault::kStatus:
      reply.packets.push_back(Packet(kStatusCode, kStatusText));
      break;
    case PinPadFault::kError:
      reply.packets.push_back(Packet(kErrorCode, kUnknownRequestText, 'P', fault.error_code));
      return reply;
    case PinPadFault::kBypassQuestion:
      reply.packets.push_back(Packet(kPinBypassCode, "", 'Q'));
      return reply;
    case PinPadFault::kOtherType:
      // The answer goes out under the add-amount code, or under the open-card code when it was
      // already an add-amount answer.
      code_out = code_out == kAddAmountCode ? kOpenCardCode : kAddAmountCode;
      break;
  }
  reply.packets.push_back(Packet(code_out, payload));
  return reply;
}

// No application is made here, so the script alone answers and Store returns an empty list.
bool SimulatedPinPad::Start(SwitchScript script, std::string* error) {
  if (const platform::Status s = pty_.Open(); !s.ok()) {
    if (error) *error = "cannot open a pseudo-terminal: " + s.ToString();
    return false;
  }
  SwitchOptions options;
  options.serial_fd = pty_.controller();
  return peer_.Start(options, std::move(script), error);
}

bool SimulatedPinPad::Start(const PinPadOptions& options, SwitchScript script, std::string* error) {
  SwitchOptions engine;
  engine.echo = options.echo;
  engine.rsa = options.rsa;
  engine.rsa_key_index = options.rsa_key_index;
  // The application is built and filled before the engine starts, so the responder never sees it
  // half set.
  app_ = std::make_unique<PinPadApplication>(options.card, options.version);
  app_->faults = options.faults;
  app_->SetStore(options.stored);
  PinPadApplication* app = app_.get();
  // The lambda holds a raw pointer. app_ is declared before peer_, so peer_ is destroyed before
  // the application it answers through.
  engine.responder = [app](const SwitchHeader& header, const std::string& payload) {
    return app->Answer(header, payload);
  };
  using Transport = PinPadOptions::Transport;
  if (options.transport == Transport::kPseudoTerminal) {
    if (const platform::Status s = pty_.Open(); !s.ok()) {
      if (error) *error = "cannot open a pseudo-terminal: " + s.ToString();
      return false;
    }
    engine.serial_fd = pty_.controller();
  } else {
    engine.ports = {options.port};
    // TCP transports use options.port. kTcpIpToSerial selects IP-to-serial framing and kTcpPlain
    // selects plain framing.
    engine.framing = options.transport == Transport::kTcpIpToSerial ? SwitchFraming::kIpToSerial
                                                                    : SwitchFraming::kPlain;
  }
  return peer_.Start(engine, std::move(script), error);
}

std::vector<std::string> SimulatedPinPad::Store() const {
  return app_ ? app_->Store() : std::vector<std::string>{};
}

// The engine is stopped before the pseudo-terminal closes, so its thread is no longer using the
// controller descriptor.
void SimulatedPinPad::Stop() {
  peer_.Stop();
  pty_.Close();
}

}  // namespace sim
