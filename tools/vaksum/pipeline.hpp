// SPDX-License-Identifier: MIT OR Apache-2.0
// Hashing several inputs at once with the results taken in submission order.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "checksum_line.hpp"
#include "hasher.hpp"

namespace vaksum {

struct Task {
    std::string path;                      // the input to hash; "-" is standard input
    const Algorithm *algorithm = nullptr;  // the digest to compute
    bool needs_hash = true;                // false for a task that only carries a message
    CheckLine check;                       // check mode: the expected digest and the name
    uint64_t line_number = 0;              // check mode: where the line came from
    Outcome outcome;                       // filled in before the task is consumed
};

// Tasks are hashed by up to `jobs` worker threads, each with its own Hasher,
// and handed to `consume` one at a time on the submitting thread in the order
// they were submitted, each as soon as it and every task before it are done.
//
// Small files are handed to the workers in batches of about kBatchBytes
// bytes (at most kBatchFiles files), so that many small files cost one
// hand-over per batch rather than per file, and a batch's small files are
// hashed together (Hasher::hash_batch).  With one job there are no workers:
// a batch is hashed on the submitting thread when it is full or when the
// submitter has to wait.  A file counts for the average
// length of the inputs hashed so far, or, until the first is done, for its
// size (a pipe or a device for a whole batch).  A
// worker starts only when a batch is waiting and no worker is idle, so there
// are never more workers than batches.  A batch still being filled when the
// submitter has to wait is hashed on the submitting thread if no worker has
// started yet.
//
// Large files stay open in their hasher's lanes after their batch: a worker
// with files in its lanes hashes them piece by piece, and between two pieces
// takes another batch if a lane is free and no idle worker would take it;
// it waits for batches only once its lanes are empty.  On the submitting
// thread the lanes advance whenever it waits for the oldest task, and are
// finished by flush() and drain().  Standard input is read on
// the submitting thread after everything before it has been consumed, so
// several "-" arguments read it one after another, in order.  At most
// window_limit() tasks are in flight, whatever the number of inputs.
class Pipeline {
public:
    using Consume = std::function<void(Task &)>;
    static constexpr std::size_t kBatchFiles = 64;
    static constexpr uint64_t kBatchBytes = 256 * 1024;

    Pipeline(unsigned jobs, const uint64_t *bits, Consume consume);
    ~Pipeline();
    Pipeline(const Pipeline &) = delete;
    Pipeline &operator=(const Pipeline &) = delete;

    void submit(std::unique_ptr<Task> task);
    // Hands out the batch being filled, finishes the submitting thread's
    // lanes and consumes the tasks already done; for a submitter about to
    // wait for its next task.
    void flush();
    // Consumes every submitted task.
    void drain();

private:
    struct Slot {
        std::unique_ptr<Task> task;
        // Set, with release, once outcome is filled in.
        std::atomic<bool> done{false};
    };
    using Batch = std::vector<Slot *>;

    std::size_t window_limit() const;
    uint64_t weight(const std::string &path) const;
    void hand_out();
    void hash_batch_here();
    // Hashes a batch with hasher, whose done is called with a slot once its
    // outcome is filled in (the slot may be consumed and freed from then on).
    void hash(Hasher &hasher, const Batch &batch);
    // Consumes the tasks done at the front of the window; with
    // wait_for_front, waits for at least one first.
    void consume_ready(bool wait_for_front);
    void work();

    const unsigned jobs_;
    const uint64_t *bits_;
    Consume consume_;
    Hasher local_;  // the submitting thread's own, for standard input and -j 1

    // Used by the submitting thread only.
    std::deque<std::unique_ptr<Slot>> window_;      // submitted, not yet consumed
    uint64_t consumed_ = 0;                         // tasks consumed so far
    Batch batch_;                                   // being filled
    uint64_t batch_bytes_ = 0;                      // its weight
    uint64_t hashed_files_ = 0, hashed_bytes_ = 0;  // consumed so far

    std::mutex mutex_;
    std::condition_variable work_ready_, task_done_;
    std::deque<Batch> pending_;  // handed out, waiting for a worker
    std::vector<std::thread> workers_;
    // Workers waiting for a batch, or started and not yet waiting, with
    // nothing in their lanes.
    unsigned idle_ = 0;
    std::atomic<bool> consumer_waiting_{false};
    bool stopping_ = false;
};

}  // namespace vaksum
