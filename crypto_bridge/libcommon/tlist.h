// TList<T>: a doubly linked list of copied values with its own critical
// section, so that one list can be shared between threads. Every operation
// but Count and GetNode holds the section; a caller that walks nodes or relies
// on the count across calls holds GetSection() itself.
#pragma once

#include <atomic>
#include <cstdint>

#include "crypto_bridge/libcommon/log_sink.h"
#include "crypto_bridge/libcommon/tcriticalsection.h"

namespace vanticrypt {

namespace tlist_texts {
inline constexpr char kNoSuchMember[] = "Attempted to access member: %d of %d.";
inline constexpr char kRemoveMissing[] = "Attempted to remove non-existent item.";
inline constexpr char kItemNotFound[] = "Item: %d not found.";
inline constexpr char kRemoveNodeFailed[] = "RemoveNode() failed.";
inline constexpr char kRemoveNodeName[] = "TList::RemoveNode";
}  // namespace tlist_texts

template <typename T>
class TList {
 public:
  struct Node {
    T value;
    Node* previous;
    Node* next;
  };
  // Count for AppendRange meaning "all the rest".
  static constexpr uint32_t kAll = 0xFFFFFFFFu;

  TList() = default;
  virtual ~TList() { RemoveAll(); }
  TList(const TList&) = delete;
  TList& operator=(const TList&) = delete;

  // Appends all of `other`, in order.
  TList& Append(const TList& other) {
    AppendRange(other, 0, kAll);
    return *this;
  }

  uint32_t Count() const { return count_.load(std::memory_order_relaxed); }

  void Append(const T& value) {
    TCriticalSectionLock lock(section_);
    Link(new Node{value, tail_, nullptr});
  }

  // Appends copies of `other`'s values from `start` on, at most `n` of them.
  // Only this list's section is held.
  void AppendRange(const TList& other, uint32_t start, uint32_t n) {
    TCriticalSectionLock lock(section_);
    // Counted first, so that a list appended to itself stops where it began.
    const uint32_t available = other.Count() > start ? other.Count() - start : 0;
    uint32_t left = n < available ? n : available;
    const Node* node = other.head_;
    for (uint32_t i = 0; node && i < start; ++i) node = node->next;
    for (; node && left > 0; node = node->next, --left) Link(new Node{node->value, tail_, nullptr});
  }

  // The node at `index`, or null (with an error entry) when there is none.
  Node* GetNode(uint32_t index) const {
    if (index >= Count()) {
      VC_LOG(LOG_ERROR, 0, tlist_texts::kNoSuchMember, static_cast<int>(index + 1),
             static_cast<int>(Count()));
      return nullptr;
    }
    Node* node = head_;
    while (index-- > 0) node = node->next;
    return node;
  }

  // The value at `index`, or the null item (an empty value) when there is none.
  T& GetAt(uint32_t index) {
    TCriticalSectionLock lock(section_);
    if (Node* node = GetNode(index)) return node->value;
    null_item_ = T();  // whatever a caller wrote into it last time is gone
    return null_item_;
  }

  int32_t RemoveNode(Node* node) {
    TCriticalSectionLock lock(section_);
    if (!node) {
      VC_LOG_NULL_ARGS(tlist_texts::kRemoveNodeName);
      return -1;
    }
    const Node* member = head_;
    while (member && member != node) member = member->next;
    if (!member) {
      VC_LOG(LOG_ERROR, 0, tlist_texts::kRemoveMissing);
      return -1;
    }
    (node->previous ? node->previous->next : head_) = node->next;
    (node->next ? node->next->previous : tail_) = node->previous;
    delete node;
    count_.fetch_sub(1, std::memory_order_relaxed);
    return 0;
  }

  int32_t RemoveAt(uint32_t index) {
    TCriticalSectionLock lock(section_);
    Node* node = GetNode(index);
    if (!node) {
      VC_LOG(LOG_ERROR, 0, tlist_texts::kItemNotFound, static_cast<int>(index));
      return -1;
    }
    if (RemoveNode(node) != 0) {
      VC_LOG(LOG_ERROR, 0, tlist_texts::kRemoveNodeFailed);
      return -1;
    }
    return 0;
  }

  void RemoveAll() {
    TCriticalSectionLock lock(section_);
    while (head_) {
      Node* next = head_->next;
      delete head_;
      head_ = next;
    }
    tail_ = nullptr;
    count_.store(0, std::memory_order_relaxed);
  }

  TCriticalSection& GetSection() const { return section_; }

 private:
  void Link(Node* node) {
    (tail_ ? tail_->next : head_) = node;
    tail_ = node;
    count_.fetch_add(1, std::memory_order_relaxed);
  }

  Node* head_ = nullptr;
  Node* tail_ = nullptr;
  std::atomic<uint32_t> count_{0};
  mutable TCriticalSection section_;
  T null_item_{};
};

}  // namespace vanticrypt
