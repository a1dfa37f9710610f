#include "pipeline.hpp"

namespace vaksum {

Pipeline::Pipeline(unsigned jobs, const Library &lib, const Algorithm &alg, const uint64_t *bits,
                   Consume consume)
    : jobs_(jobs == 0 ? 1 : jobs),
      lib_(lib),
      alg_(alg),
      bits_(bits),
      consume_(std::move(consume)),
      local_(lib, alg) {}

Pipeline::~Pipeline() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    work_ready_.notify_all();
    for (std::thread &t : workers_) t.join();
}

void Pipeline::submit(std::unique_ptr<Task> task) {
    auto slot = std::make_shared<Slot>();
    const bool inline_task = !task->needs_hash || jobs_ == 1 || task->path == "-";
    if (task->needs_hash && inline_task) task->outcome = local_.hash_path(task->path, bits_);
    slot->task = std::move(task);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        slot->done = inline_task;
        window_.push_back(slot);
        if (!inline_task) {
            pending_.push_back(slot);
            // Workers start as work arrives, up to the limit.
            if (workers_.size() < jobs_ && pending_.size() > 0)
                workers_.emplace_back([this] { work(); });
        }
    }
    if (!inline_task) work_ready_.notify_one();
    consume_ready(false);
    while (window_.size() > 4u * jobs_) consume_ready(true);
}

void Pipeline::drain() {
    while (!window_.empty()) consume_ready(true);
}

void Pipeline::consume_ready(bool wait_for_front) {
    for (;;) {
        std::shared_ptr<Slot> front;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (window_.empty()) return;
            if (wait_for_front) task_done_.wait(lock, [&] { return window_.front()->done; });
            if (!window_.front()->done) return;
            front = window_.front();
            window_.pop_front();
        }
        consume_(*front->task);
        wait_for_front = false;
    }
}

void Pipeline::work() {
    Hasher hasher(lib_, alg_);
    for (;;) {
        std::shared_ptr<Slot> slot;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            work_ready_.wait(lock, [&] { return stopping_ || !pending_.empty(); });
            if (pending_.empty()) return;
            slot = pending_.front();
            pending_.pop_front();
        }
        Outcome outcome = hasher.hash_path(slot->task->path, bits_);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            slot->task->outcome = std::move(outcome);
            slot->done = true;
        }
        task_done_.notify_one();
    }
}

}  // namespace vaksum
