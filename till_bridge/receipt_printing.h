// Receipt forwarding: during a sale a thread of its own reads the add-in's
// receipt store and sends each new receipt to the till as soon as it is
// stored, as a receipt print message (the receipt header, the text cut at
// kMaxReceiptText bytes).
//
// One CReceiptPrinting lives from start-up to close. Its thread makes its
// receipt source once and keeps it. It is idle while the sale-finished flag
// is set (so also before the first sale); BeginSale clears the flag, and
// from then on the thread reads the count every kReceiptPollInterval and
// sends every receipt not yet sent, from the first. FinishSale asks the
// thread to read the count once more after the add-in's call returned, send
// what is left and set the flag, and waits for that (bounded): no receipt
// of a sale follows its result. Every wait of the thread ends at once for a
// stop or a sale's end.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/clock.h"
#include "till_bridge/print_sender.h"

namespace halcyra {

inline constexpr size_t kMaxReceiptText = 10000;
inline constexpr platform::Millis kReceiptPollInterval{300};
inline constexpr platform::Millis kSaleDrainWait{10000};
inline constexpr platform::Millis kForwardingStopWait{5000};

// A receipt print message's text: the receipt header and `receipt` cut at
// kMaxReceiptText bytes.
std::string ReceiptPrintText(std::string_view receipt);

// Where the receipts are read.
class ReceiptSource {
 public:
  virtual ~ReceiptSource() = default;
  virtual int32_t Count() = 0;
  // Receipt `index`, from 0.
  virtual std::string Text(int32_t index) = 0;
};
using ReceiptSourceFactory = std::function<std::unique_ptr<ReceiptSource>()>;

class CReceiptPrinting {
 public:
  // States.
  static constexpr int32_t kStopped = 0;
  static constexpr int32_t kRunning = 1;
  static constexpr int32_t kStopRequested = 2;

  // `make_source` is called once, on the thread.
  CReceiptPrinting(PrintSender& sender, ReceiptSourceFactory make_source);
  // Stop().
  ~CReceiptPrinting();
  CReceiptPrinting(const CReceiptPrinting&) = delete;
  CReceiptPrinting& operator=(const CReceiptPrinting&) = delete;

  // Starts the thread (state 1) unless it runs.
  void Start();
  // Asks the thread to stop (state 2) and waits at most `bound` for it to
  // end (state 0); true when it has.
  bool Stop(platform::Millis bound = kForwardingStopWait);

  // The sale: clears the flag; the thread starts forwarding from the first
  // receipt.
  void BeginSale();
  // After the add-in's call returned: the thread sends what is left and
  // sets the flag; true when that happened within `bound` (else the flag is
  // set here).
  bool FinishSale(platform::Millis bound = kSaleDrainWait);

  int32_t State() const { return state_.load(); }
  bool SaleFinished() const { return sale_finished_.load(); }

 private:
  void Forward();
  // Sends receipts [*sent, count) and moves *sent on.
  void SendNew(ReceiptSource& source, int32_t* sent);

  PrintSender& sender_;
  ReceiptSourceFactory make_source_;
  std::atomic<int32_t> state_{kStopped};
  std::atomic<bool> sale_finished_{true};
  std::mutex mutex_;
  std::condition_variable changed_;
  bool drain_ = false;  // FinishSale asks for the last round
  bool ended_ = true;
  std::thread thread_;
};

}  // namespace halcyra
