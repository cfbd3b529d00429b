#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace support {

// The lock and wake-up shared by all queues that one Select may wait on
// together. Three threads at most meet here, so one condition variable and a
// broadcast on every change stay cheap and keep the reasoning simple: every
// change of any queue happens under `mutex` and is followed by a broadcast, and
// every waiter re-tests its condition under `mutex`, so no wake-up is lost.
// The broadcast comes once the lock is let go: a thread woken while the
// changer still held it would only wait a second time, for the lock.
struct Hub {
  std::mutex mutex;
  std::condition_variable changed;
};

// A queue between threads. Capacity 0 makes it a rendezvous: Send returns only
// once a receiver has taken the item. Close wakes every waiter; a closed queue
// takes no more items, and Select over it ends.
template <class T>
class Chan {
 public:
  explicit Chan(std::shared_ptr<Hub> hub, std::size_t capacity = 0)
      : hub_(std::move(hub)), capacity_(capacity) {}
  explicit Chan(std::size_t capacity = 0) : Chan(std::make_shared<Hub>(), capacity) {}
  Chan(const Chan&) = delete;
  Chan& operator=(const Chan&) = delete;

  // Waits until the item is taken (or buffered); false when the queue closed first.
  bool Send(T item) {
    std::unique_lock lock(hub_->mutex);
    Offer offer{std::move(item)};
    if (!OfferLocked(&offer))
      return false;
    lock.unlock();
    hub_->changed.notify_all();
    lock.lock();  // a receiver may have taken it meanwhile: the wait tests first
    hub_->changed.wait(lock, [&] { return offer.taken || closed_; });
    if (!offer.taken)
      WithdrawLocked(&offer);
    return offer.taken;
  }

  // Waits for an item; nothing once the queue is closed and empty.
  std::optional<T> Recv() {
    std::unique_lock lock(hub_->mutex);
    hub_->changed.wait(lock, [&] { return ReadyLocked() || closed_; });
    if (!ReadyLocked())
      return std::nullopt;
    T item = TakeLocked();
    lock.unlock();
    hub_->changed.notify_all();
    return item;
  }

  // Takes an item without waiting: a buffered one, or one that a sender is
  // offering at this moment. A sender that is not yet waiting is not waited for.
  std::optional<T> TryRecv() {
    std::unique_lock lock(hub_->mutex);
    if (!ReadyLocked())
      return std::nullopt;
    T item = TakeLocked();
    lock.unlock();
    hub_->changed.notify_all();
    return item;
  }

  void Close() {
    {
      std::lock_guard lock(hub_->mutex);
      closed_ = true;
    }
    hub_->changed.notify_all();
  }

  const std::shared_ptr<Hub>& hub() const { return hub_; }

 private:
  friend class Select;

  // An item a sender waits to hand over; it lives on the sender's stack and is
  // touched by others only under the hub lock.
  struct Offer {
    T item;
    bool taken = false;
  };

  bool ReadyLocked() const { return !buffer_.empty() || !offers_.empty(); }

  // Buffers the item when there is room (it then counts as taken), else queues
  // the offer for a receiver. False on a closed queue. The caller broadcasts.
  bool OfferLocked(Offer* offer) {
    if (closed_)
      return false;
    if (buffer_.size() < capacity_) {
      buffer_.push_back(std::move(offer->item));
      offer->taken = true;
    } else {
      offers_.push_back(offer);
    }
    return true;
  }

  void WithdrawLocked(Offer* offer) { std::erase(offers_, offer); }

  // Precondition: ReadyLocked(). Buffered items come first; the longest waiting
  // sender then moves up into the freed buffer slot, so order is kept. The
  // caller broadcasts.
  T TakeLocked() {
    std::optional<T> item;
    if (!buffer_.empty()) {
      item.emplace(std::move(buffer_.front()));
      buffer_.pop_front();
      if (!offers_.empty())
        buffer_.push_back(TakeOfferLocked());
    } else {
      item.emplace(TakeOfferLocked());
    }
    return std::move(*item);
  }

  T TakeOfferLocked() {
    Offer* offer = offers_.front();
    offers_.pop_front();
    offer->taken = true;
    return std::move(offer->item);
  }

  std::shared_ptr<Hub> hub_;
  std::size_t capacity_;
  std::deque<T> buffer_;
  std::deque<Offer*> offers_;
  bool closed_ = false;
};

// A wait on several queues of one hub, and optionally a deadline, that takes
// exactly one ready case. Callbacks run after the lock is released.
//
//   Select(hub).Recv(notices, [](std::string s) {...}).At(due, [] {...}).Wait();
//
// A Select may wait again: a send not yet taken is offered anew, and once it has
// gone the Select waits on its other cases only.
class Select {
 public:
  explicit Select(std::shared_ptr<Hub> hub) : hub_(std::move(hub)) {}
  Select(const Select&) = delete;
  Select& operator=(const Select&) = delete;

  template <class T, class F>
  Select& Recv(Chan<T>& chan, F onItem) {
    RequireSameHub(chan.hub());
    cases_.push_back(std::make_unique<RecvCase<T, F>>(chan, std::move(onItem)));
    return *this;
  }

  // Offers `item` while the Select waits; it counts as sent only if a receiver
  // took it, and is withdrawn otherwise. At most one Send per Select: two offers
  // could both be taken during one wait.
  template <class T, class F>
  Select& Send(Chan<T>& chan, T item, F onSent) {
    RequireSameHub(chan.hub());
    cases_.push_back(std::make_unique<SendCase<T, F>>(chan, std::move(item), std::move(onSent)));
    return *this;
  }

  template <class F>
  Select& At(std::chrono::steady_clock::time_point due, F onDue) {
    due_ = due;
    onDue_ = std::move(onDue);
    return *this;
  }

  // Waits until one case is ready, takes it and runs its callback. False, with
  // no callback run, when a queue of the wait is closed.
  bool Wait() {
    Case* fired = nullptr;
    bool dueFired = false;
    {
      std::unique_lock lock(hub_->mutex);
      bool offered = false;
      for (auto& c : cases_)
        offered = c->Arm() || offered;
      if (offered) {
        lock.unlock();
        hub_->changed.notify_all();
        lock.lock();  // a receiver may have taken the offer meanwhile: tested first
      }
      for (;;) {
        fired = FireReadyLocked();
        if (fired)
          break;
        if (std::any_of(cases_.begin(), cases_.end(), [](auto& c) { return c->Closed(); }))
          break;
        if (due_) {
          if (std::chrono::steady_clock::now() >= *due_) {
            dueFired = true;
            break;
          }
          hub_->changed.wait_until(lock, *due_);
        } else {
          hub_->changed.wait(lock);
        }
      }
      // Under the same lock as the decision above: an offer still out is
      // withdrawn before any receiver can take it.
      for (auto& c : cases_)
        c->Disarm();
    }
    if (fired) {
      hub_->changed.notify_all();  // an item taken frees its sender
      fired->Run();
    }
    if (dueFired)
      onDue_();
    return fired || dueFired;
  }

 private:
  struct Case {
    virtual ~Case() = default;
    virtual bool Arm() { return false; }  // true when it offered an item
    virtual void Disarm() {}
    virtual bool Closed() const = 0;
    virtual bool Committed() const { return false; }  // a receiver took the offer already
    virtual bool TryLocked() = 0;                     // takes the case if ready
    virtual void Run() = 0;                           // its callback, outside the lock
  };

  template <class T, class F>
  struct RecvCase : Case {
    RecvCase(Chan<T>& c, F f) : chan(c), onItem(std::move(f)) {}
    bool Closed() const override { return chan.closed_ && !chan.ReadyLocked(); }
    bool TryLocked() override {
      if (!chan.ReadyLocked())
        return false;
      item.emplace(chan.TakeLocked());
      return true;
    }
    void Run() override {
      T taken = std::move(*item);
      item.reset();
      onItem(std::move(taken));
    }
    Chan<T>& chan;
    F onItem;
    std::optional<T> item;
  };

  template <class T, class F>
  struct SendCase : Case {
    SendCase(Chan<T>& c, T item, F f) : chan(c), offer{std::move(item)}, onSent(std::move(f)) {}
    bool Arm() override {
      // A closed queue refuses it; Closed() tells.
      return !spent && chan.OfferLocked(&offer);
    }
    void Disarm() override {
      if (!spent && !offer.taken)
        chan.WithdrawLocked(&offer);
    }
    bool Closed() const override { return !spent && !offer.taken && chan.closed_; }
    bool Committed() const override { return !spent && offer.taken; }
    bool TryLocked() override { return Committed(); }
    void Run() override {
      spent = true;
      onSent();
    }
    Chan<T>& chan;
    typename Chan<T>::Offer offer;
    F onSent;
    bool spent = false;  // sent by an earlier wait
  };

  void RequireSameHub(const std::shared_ptr<Hub>& hub) const {
    if (hub.get() == hub_.get())
      return;
    // One lock guards all cases of a wait; a queue of another hub would race.
    std::fputs("support::Select: queue of another hub\n", stderr);
    std::abort();
  }

  // A send already taken must win: it cannot be undone.
  Case* FireReadyLocked() {
    for (auto& c : cases_)
      if (c->Committed())
        return c.get();
    for (auto& c : cases_)
      if (c->TryLocked())
        return c.get();
    return nullptr;
  }

  std::shared_ptr<Hub> hub_;
  std::vector<std::unique_ptr<Case>> cases_;
  std::optional<std::chrono::steady_clock::time_point> due_;
  std::function<void()> onDue_;
};

}  // namespace support
