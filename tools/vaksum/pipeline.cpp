// SPDX-License-Identifier: MIT OR Apache-2.0
#include "pipeline.hpp"

#include <sys/stat.h>

#include <algorithm>

namespace vaksum {

Pipeline::Pipeline(unsigned jobs, const uint64_t *bits, Consume consume)
    : jobs_(jobs == 0 ? 1 : jobs),
      bits_(bits),
      consume_(std::move(consume)),
      // Each task is consumed as soon as it and those before it are done,
      // so that lines are written before an input that may block is opened.
      local_([this](void *tag) {
          static_cast<Slot *>(tag)->done.store(true, std::memory_order_release);
          consume_ready(false);
      }) {}

Pipeline::~Pipeline() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    work_ready_.notify_all();
    for (std::thread &t : workers_) t.join();
}

std::size_t Pipeline::window_limit() const {
    // Two full batches per worker keep every worker busy; the cap bounds the
    // memory of a check file of many small files at a large -j.
    return std::max<std::size_t>(4u * jobs_, std::min<std::size_t>(2u * jobs_ * kBatchFiles, 16384));
}

uint64_t Pipeline::weight(const std::string &path) const {
    if (hashed_files_ != 0) return hashed_bytes_ / hashed_files_;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return 0;  // it will fail at once
    return S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : kBatchBytes;
}

void Pipeline::submit(std::unique_ptr<Task> task) {
    auto owned = std::make_unique<Slot>();
    owned->task = std::move(task);
    Slot *slot = owned.get();
    Task &t = *slot->task;
    if (!t.needs_hash) {
        slot->done = true;
    } else if (t.path == "-") {
        // Reading standard input blocks the submitter: first finish and
        // consume everything before it.
        drain();
        t.outcome = local_.hash_path(t.path, *t.algorithm, bits_);
        slot->done = true;
    }
    window_.push_back(std::move(owned));
    if (!slot->done) {
        batch_.push_back(slot);
        batch_bytes_ += weight(t.path);
        if (batch_.size() >= kBatchFiles || batch_bytes_ >= kBatchBytes) hand_out();
    }
    consume_ready(false);
    while (window_.size() > window_limit()) {
        hand_out();
        consume_ready(true);
    }
}

void Pipeline::flush() {
    hand_out();
    local_.finish();
    consume_ready(false);
}

void Pipeline::drain() {
    if (workers_.empty()) hash_batch_here();
    hand_out();
    while (!window_.empty()) consume_ready(true);
}

void Pipeline::hand_out() {
    if (batch_.empty()) return;
    if (jobs_ == 1) {
        hash_batch_here();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_.push_back(std::move(batch_));
        if (pending_.size() > idle_ && workers_.size() < jobs_) {
            ++idle_;  // until it takes its first batch
            workers_.emplace_back([this] { work(); });
        }
    }
    batch_.clear();
    batch_bytes_ = 0;
    work_ready_.notify_one();
}

void Pipeline::hash_batch_here() {
    const Batch batch = std::move(batch_);
    batch_.clear();
    batch_bytes_ = 0;
    hash(local_, batch);
}

void Pipeline::hash(Hasher &hasher, const Batch &batch) {
    std::vector<Hasher::Input> inputs;
    inputs.reserve(batch.size());
    for (Slot *slot : batch)
        inputs.push_back({&slot->task->path, slot->task->algorithm, &slot->task->outcome, slot});
    hasher.hash_batch(inputs, bits_);
}

void Pipeline::consume_ready(bool wait_for_front) {
    const uint64_t before = consumed_;
    while (!window_.empty()) {
        Slot *front = window_.front().get();
        if (!front->done.load(std::memory_order_acquire)) {
            if (!wait_for_front || consumed_ != before) return;
            // The submitting thread's lanes consume what they finish.
            if (local_.streaming()) {
                local_.advance();
                continue;
            }
            // Flag, then look: a worker sets done, then looks at the flag
            // (both sequentially consistent), so one of the two sees the
            // other; the worker's notification waits for the mutex, which is
            // held from here until wait() sleeps.
            std::unique_lock<std::mutex> lock(mutex_);
            consumer_waiting_.store(true);
            task_done_.wait(lock, [&] { return front->done.load(); });
            consumer_waiting_.store(false);
        }
        Task &t = *front->task;
        if (t.needs_hash) {
            ++hashed_files_;
            hashed_bytes_ += t.outcome.bytes;
        }
        consume_(t);
        window_.pop_front();
        ++consumed_;
    }
}

void Pipeline::work() {
    Hasher hasher([this](void *tag) {
        static_cast<Slot *>(tag)->done.store(true);
        if (consumer_waiting_.load()) {
            { std::lock_guard<std::mutex> lock(mutex_); }
            task_done_.notify_one();
        }
    });
    for (;;) {
        Batch batch;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (!hasher.streaming()) {
                // Counted in idle_ from here (or from its start) on.
                work_ready_.wait(lock, [&] { return stopping_ || !pending_.empty(); });
                if (pending_.empty()) return;
                --idle_;
                batch = std::move(pending_.front());
                pending_.pop_front();
            } else if (pending_.size() > idle_ &&
                       hasher.has_room(*pending_.front().front()->task->algorithm)) {
                // A batch no idle worker is there for, and a free lane.
                batch = std::move(pending_.front());
                pending_.pop_front();
            }
        }
        if (!batch.empty())
            hash(hasher, batch);
        else
            hasher.advance();
        if (!hasher.streaming()) {
            std::lock_guard<std::mutex> lock(mutex_);
            ++idle_;
        }
    }
}

}  // namespace vaksum
