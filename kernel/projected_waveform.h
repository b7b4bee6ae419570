// Projected output waveforms (LRM 10.5.2): each a doubly linked list of transactions, earliest
// first, from one pool; the waveforms that hold a transaction in a binary min-heap keyed by the
// time of their earliest one, so that finding the next time and maturing a transaction cost
// O(log n) in the number of active waveforms. A waveform whose earliest transaction lies at
// the current time (a zero-delay assignment, due in the next delta cycle) waits instead in a
// list, in the order it got it: it costs a store to enter and one to leave.
//
// Header-only: the simulation cycle and the host's assignment calls inline it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <vector>

// A projected-waveform element, the opaque `transaction` of host/host_interface.h. Between
// new_transaction and sqs_activate_driver, `time` holds the delay.
struct transaction {
    int64_t time;
    uint64_t value;
    transaction *prev;
    transaction *next;
};

namespace simhost {

struct ProjectedWaveform {
    transaction *head = nullptr;
    transaction *tail = nullptr;
    int32_t heap_pos = -1;  // in the queue's heap; -1 while the waveform is empty or due
    uint32_t breaks = 0;    // adjacent transactions with different values
    bool due = false;       // in the queue's list of those due at the current time
};

// A growing list of pointers whose push_back is a compare and a store: the growth is out of
// line, so that the callers that push inline it without saving registers for it.
template <typename T>
class PointerList {
public:
    void push_back(T *p)
    {
        if (size_ == capacity_) [[unlikely]]
            return grow_and_push(p);  // a tail call: nothing stays live across it
        items_[size_++] = p;
    }
    void clear() { size_ = 0; }
    size_t size() const { return size_; }
    T *operator[](size_t i) const { return items_[i]; }
    std::span<T *const> span() const { return {items_.get(), size_}; }

private:
    [[gnu::noinline]] void grow()
    {
        const size_t capacity = capacity_ ? 2 * capacity_ : 64;
        auto items = std::make_unique<T *[]>(capacity);
        std::copy(items_.get(), items_.get() + size_, items.get());
        items_ = std::move(items);
        capacity_ = capacity;
    }
    [[gnu::noinline]] void grow_and_push(T *p)
    {
        grow();
        items_[size_++] = p;
    }

    std::unique_ptr<T *[]> items_;
    size_t size_ = 0, capacity_ = 0;
};

class WaveformQueue {
public:
    // Whether allocate() can take a transaction without growing the pool.
    bool has_free() const { return free_list_ != nullptr; }
    transaction *allocate()
    {
        if (!free_list_) [[unlikely]]
            grow();
        transaction *t = free_list_;
        free_list_ = t->next;
        return t;
    }

    void release(transaction *t)
    {
        t->next = free_list_;
        free_list_ = t;
    }

    // The current time (none before the first call). Waveforms due at the time left behind
    // go to the heap.
    void set_now(int64_t now)
    {
        if (now == now_)
            return;
        now_ = now;
        if (due_live_ != 0)
            for (size_t i = due_pos_; i < due_.size(); ++i)
                if (due_[i]->due) {
                    due_[i]->due = false;
                    push(due_[i]);
                }
        due_.clear();
        due_pos_ = 0;
        due_live_ = 0;
    }

    bool empty() const { return heap_.empty() && due_live_ == 0; }
    // Waveforms holding a transaction.
    size_t size() const { return heap_.size() + due_live_; }
    // The waveform holding the earliest transaction (the first due at the current time, else
    // the heap's), and its time; the queue must not be empty.
    ProjectedWaveform *earliest()
    {
        if (!due_first())
            return heap_[0];
        while (!due_[due_pos_]->due)  // left stale by a change
            ++due_pos_;
        return due_[due_pos_];
    }
    int64_t next_time() const { return due_first() ? now_ : key(heap_[0]); }
    // The waveforms holding a transaction: the heap's in heap order, then those due at the
    // current time (those with `due` false among them are stale entries).
    std::span<ProjectedWaveform *const> active() const { return heap_; }
    std::span<ProjectedWaveform *const> due() const { return due_.span().subspan(due_pos_); }

    // The earliest transaction of earliest() matures: it leaves the waveform; its value.
    uint64_t mature()
    {
        ProjectedWaveform *w = earliest();
        transaction *t = w->head;
        w->head = t->next;
        if (w->heap_pos < 0) {  // the first due
            w->due = false;
            ++due_pos_;
            if (--due_live_ == 0) {
                due_.clear();
                due_pos_ = 0;
            }
        }
        if (w->head) {
            w->head->prev = nullptr;
            w->breaks -= w->head->value != t->value;
            if (w->heap_pos >= 0)
                sift_down(0);
            else
                push(w);  // from the due list: the next transaction lies later
        } else {
            w->tail = nullptr;
            if (w->heap_pos >= 0)
                remove(0);
        }
        const uint64_t value = t->value;
        release(t);
        return value;
    }

    // Every waveform due at the current time matures its earliest transaction, in the order
    // they became due: f(waveform, value) for each, which must leave the queue alone. The
    // same as mature() while next_time() is the current time and earliest() is due.
    template <typename F>
    void mature_due(const F &f)
    {
        for (size_t i = due_pos_; i < due_.size(); ++i) {
            ProjectedWaveform *w = due_[i];
            if (!w->due)
                continue;  // stale
            w->due = false;
            transaction *t = w->head;
            w->head = t->next;
            if (w->head) {
                w->head->prev = nullptr;
                w->breaks -= w->head->value != t->value;
                push(w);  // the next transaction lies later
            } else {
                w->tail = nullptr;
            }
            const uint64_t value = t->value;
            release(t);
            f(*w, value);
        }
        due_.clear();
        due_pos_ = 0;
        due_live_ = 0;
    }

    // `t`, from allocate(), becomes the only transaction of the empty waveform `w` (which is
    // then neither due nor in the heap).
    void start(ProjectedWaveform &w, transaction *t)
    {
        t->prev = t->next = nullptr;
        w.head = w.tail = t;
        w.breaks = 0;
        if (t->time == now_) {
            w.due = true;
            ++due_live_;
            due_.push_back(&w);  // last: its growth is a tail call
        } else {
            push(&w);
        }
    }

    // LRM 10.5.2.2 updating a projected output waveform with one new transaction at t_new,
    // pulse rejection limit t_new - reject_start (reject_start == t_new: transport delay).
    void update(ProjectedWaveform &w, uint64_t value, int64_t t_new, int64_t reject_start)
    {
        const bool had = w.head != nullptr;
        const int64_t old_key = had ? w.head->time : 0;

        // a) All old transactions that are projected to occur at or after the time at which the
        //    earliest new transaction is projected to occur are deleted from the projected
        //    output waveform.
        while (w.tail && w.tail->time >= t_new)
            unlink(w, w.tail);

        if (reject_start < t_new) {
            // Inertial delay:
            // 1) All of the new transactions are marked. (The new one is appended below.)
            // 2) An old transaction is marked if the time at which it is projected to occur is
            //    less than the time at which the first new transaction is projected to occur
            //    minus the pulse rejection limit. (Those before reject_start: left alone.)
            // 3) For each remaining unmarked, old transaction, the old transaction is marked if
            //    it immediately precedes a marked transaction and its value component is the
            //    same as that of the marked transaction. (The run of `value` ending at the tail.)
            // 4) The transaction that determines the current value of the driver is marked.
            //    (Here the current value is held by the signal, outside the waveform.)
            // 5) All unmarked transactions (all of which are old transactions) are deleted from
            //    the projected output waveform.
            // With the host interface's reject limit equal to the delay, every old transaction
            // lies in the window and each update leaves a waveform of one value: breaks == 0
            // and the run is the whole waveform, found in O(1).
            if (!(w.breaks == 0 && w.tail && w.tail->value == value)) {
                transaction *t = w.tail;
                while (t && t->value == value)  // step 3
                    t = t->prev;
                while (t && t->time >= reject_start) {  // step 5, down to the step-2 marks
                    transaction *prev = t->prev;
                    unlink(w, t);
                    t = prev;
                }
            }
        }

        // b) The new transactions are then appended to the projected output waveform in the
        //    order of their projected occurrence.
        transaction *t = allocate();
        t->time = t_new;
        t->value = value;
        append(w, t);
        sync(w, had, old_key);
    }

private:
    static int64_t key(const ProjectedWaveform *w) { return w->head->time; }

    [[gnu::noinline]] void grow()
    {
        constexpr size_t chunk = 256;
        chunks_.push_back(std::make_unique<transaction[]>(chunk));
        transaction *c = chunks_.back().get();
        for (size_t i = 0; i < chunk; ++i) {
            c[i].next = free_list_;
            free_list_ = &c[i];
        }
    }

    bool due_first() const { return due_live_ != 0 && (heap_.empty() || key(heap_[0]) >= now_); }

    void append(ProjectedWaveform &w, transaction *t)
    {
        t->next = nullptr;
        t->prev = w.tail;
        if (w.tail) {
            w.tail->next = t;
            w.breaks += w.tail->value != t->value;
        } else {
            w.head = t;
        }
        w.tail = t;
    }

    void unlink(ProjectedWaveform &w, transaction *t)
    {
        transaction *p = t->prev, *n = t->next;
        w.breaks -= (p && p->value != t->value) + (n && n->value != t->value);
        w.breaks += p && n && p->value != n->value;
        (p ? p->next : w.head) = n;
        (n ? n->prev : w.tail) = p;
        release(t);
    }

    // After a change to w: w is due if its earliest transaction lies at the current time, else
    // the heap holds it keyed by that transaction's time, or not at all when it is empty.
    [[gnu::always_inline]] void sync(ProjectedWaveform &w, bool had, int64_t old_key)
    {
        const bool due = w.head && w.head->time == now_;
        if (due != w.due) {
            w.due = due;
            if (due) {
                due_.push_back(&w);
                ++due_live_;
            } else {
                --due_live_;  // its entry stays behind, stale
            }
        }
        if (!w.head || due) {
            if (w.heap_pos >= 0)
                remove(w.heap_pos);
        } else if (w.heap_pos < 0) {
            push(&w);
        } else if (!had || w.head->time != old_key) {
            sift_up(static_cast<size_t>(w.heap_pos));
            sift_down(static_cast<size_t>(w.heap_pos));
        }
    }

    void sift_up(size_t i)
    {
        ProjectedWaveform *w = heap_[i];
        const int64_t k = key(w);
        while (i > 0) {
            const size_t parent = (i - 1) / 2;
            if (key(heap_[parent]) <= k)
                break;
            heap_[i] = heap_[parent];
            heap_[i]->heap_pos = static_cast<int32_t>(i);
            i = parent;
        }
        heap_[i] = w;
        w->heap_pos = static_cast<int32_t>(i);
    }

    void sift_down(size_t i)
    {
        ProjectedWaveform *w = heap_[i];
        const int64_t k = key(w);
        const size_t n = heap_.size();
        for (;;) {
            size_t child = 2 * i + 1;
            if (child >= n)
                break;
            if (child + 1 < n && key(heap_[child + 1]) < key(heap_[child]))
                ++child;
            if (key(heap_[child]) >= k)
                break;
            heap_[i] = heap_[child];
            heap_[i]->heap_pos = static_cast<int32_t>(i);
            i = child;
        }
        heap_[i] = w;
        w->heap_pos = static_cast<int32_t>(i);
    }

    void push(ProjectedWaveform *w)
    {
        heap_.push_back(w);
        sift_up(heap_.size() - 1);
    }

    void remove(int32_t pos)
    {
        const size_t i = static_cast<size_t>(pos);
        heap_[i]->heap_pos = -1;
        ProjectedWaveform *last = heap_.back();
        heap_.pop_back();
        if (i < heap_.size()) {
            heap_[i] = last;
            last->heap_pos = pos;
            sift_up(i);
            sift_down(static_cast<size_t>(last->heap_pos));
        }
    }

    std::vector<ProjectedWaveform *> heap_;
    int64_t now_ = std::numeric_limits<int64_t>::min();
    PointerList<ProjectedWaveform> due_;  // [due_pos_, end): due at now_, stale ones among them
    size_t due_pos_ = 0, due_live_ = 0;
    std::vector<std::unique_ptr<transaction[]>> chunks_;
    transaction *free_list_ = nullptr;
};

}  // namespace simhost
