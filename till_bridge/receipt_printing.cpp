/*
 * Runs one thread that, while a sale is open, polls a receipt source and sends each receipt not
 * yet sent as a print message. Start launches it, BeginSale clears sale_finished_ to wake it,
 * FinishSale sets drain_ for one last round and waits for the flag, and Stop sets kStopRequested
 * and waits for ended_. All of these meet on mutex_ and changed_. The thread drops the lock while
 * it sends, so callers are never held up by a slow till.
 */
#include "till_bridge/receipt_printing.h"

#include <utility>

namespace halcyra {

std::string ReceiptPrintText(std::string_view receipt) {
  // substr clamps the length: a 12000-byte receipt yields the header plus its first 10000 bytes,
  // and a shorter one goes whole.
  return PrintHeader(kReceiptPrint) + std::string(receipt.substr(0, kMaxReceiptText));
}

CReceiptPrinting::CReceiptPrinting(PrintSender& sender, ReceiptSourceFactory make_source)
    : sender_(sender), make_source_(std::move(make_source)) {}

CReceiptPrinting::~CReceiptPrinting() {
  Stop();
  // Past the bound the thread is in a send to a till that does not answer,
  // which its own deadline ends.
  if (thread_.joinable()) thread_.join();
}

void CReceiptPrinting::Start() {
  const std::lock_guard<std::mutex> lock(mutex_);
  // A thread that exists, even one that has ended but not been joined, makes a second Start do
  // nothing.
  if (thread_.joinable()) return;
  state_ = kRunning;
  ended_ = false;
  thread_ = std::thread([this] { Forward(); });
}

bool CReceiptPrinting::Stop(platform::Millis bound) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (state_ == kRunning) state_ = kStopRequested;
  changed_.notify_all();
  // False when bound passes before Forward sets ended_; the thread is then left for the
  // destructor, which joins it with no bound.
  const bool ended = changed_.wait_for(lock, bound, [this] { return ended_; });
  lock.unlock();
  if (ended && thread_.joinable()) thread_.join();
  return ended;
}

void CReceiptPrinting::BeginSale() {
  const std::lock_guard<std::mutex> lock(mutex_);
  drain_ = false;
  sale_finished_ = false;
  changed_.notify_all();
}

bool CReceiptPrinting::FinishSale(platform::Millis bound) {
  std::unique_lock<std::mutex> lock(mutex_);
  // With no sale open, or after an earlier timeout already set the flag, there is nothing to
  // drain.
  if (sale_finished_) return true;
  drain_ = true;
  changed_.notify_all();
  const bool drained =
      changed_.wait_for(lock, bound, [this] { return sale_finished_.load() || ended_; });
  drain_ = false;
  // On a timeout or an ended thread the flag is still set here, so the next BeginSale starts
  // clean, and false is returned.
  const bool sent = drained && sale_finished_;
  sale_finished_ = true;
  return sent;
}

void CReceiptPrinting::SendNew(ReceiptSource& source, int32_t* sent) {
  int32_t count = source.Count();
  if (count <= *sent) return;
  count = source.Count();
  for (; *sent < count; ++*sent) sender_.SendPrint(ReceiptPrintText(source.Text(*sent)));
}

void CReceiptPrinting::Forward() {
  std::unique_ptr<ReceiptSource> source = make_source_ ? make_source_() : nullptr;
  std::unique_lock<std::mutex> lock(mutex_);
  while (state_ == kRunning) {
    // Idle until a sale clears the flag.
    changed_.wait(lock, [this] { return state_ != kRunning || !sale_finished_; });
    if (state_ != kRunning) break;
    // Each sale counts from receipt 0, matching a store the sale emptied.
    int32_t sent = 0;
    while (state_ == kRunning && !sale_finished_) {
      // Sampled before the unlocked send: a FinishSale arriving during the send wakes the wait
      // below at once, and the next pass is a fresh last round that reads the count after the
      // add-in's call returned.
      const bool last = drain_;
      lock.unlock();
      if (source != nullptr) SendNew(*source, &sent);
      lock.lock();
      if (last) {
        sale_finished_ = true;
        changed_.notify_all();
        break;
      }
      changed_.wait_for(lock, kReceiptPollInterval,
                        [this] { return state_ != kRunning || sale_finished_ || drain_; });
    }
  }
  // The source is destroyed on the thread that made it, before ended_ lets Stop return.
  source.reset();
  state_ = kStopped;
  ended_ = true;
  changed_.notify_all();
}

}  // namespace halcyra
