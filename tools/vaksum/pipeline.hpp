// Hashing several inputs at once with the results taken in submission order.
#pragma once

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
    std::string path;          // the input to hash; "-" is standard input
    bool needs_hash = true;    // false for a task that only carries a message
    CheckLine check;           // check mode: the expected digest and the name
    uint64_t line_number = 0;  // check mode: where the line came from
    Outcome outcome;           // filled in before the task is consumed
};

// Tasks are hashed by up to `jobs` worker threads, each with its own Hasher,
// and handed to `consume` one at a time on the submitting thread in the order
// they were submitted.  Standard input is read on the submitting thread, so
// several "-" arguments read it one after another, in order.  At most a few
// tasks per worker are in flight, whatever the number of inputs.
class Pipeline {
public:
    using Consume = std::function<void(Task &)>;

    Pipeline(unsigned jobs, const Library &lib, const Algorithm &alg, const uint64_t *bits,
             Consume consume);
    ~Pipeline();
    Pipeline(const Pipeline &) = delete;
    Pipeline &operator=(const Pipeline &) = delete;

    void submit(std::unique_ptr<Task> task);
    // Consumes every submitted task.
    void drain();

private:
    struct Slot {
        std::unique_ptr<Task> task;
        bool done = false;
    };

    void work();
    void consume_ready(bool wait_for_front);

    const unsigned jobs_;
    const Library &lib_;
    const Algorithm &alg_;
    const uint64_t *bits_;
    Consume consume_;
    Hasher local_;  // the submitting thread's own, for standard input and -j 1

    std::mutex mutex_;
    std::condition_variable work_ready_, task_done_;
    std::deque<std::shared_ptr<Slot>> window_;  // submitted, not yet consumed
    std::deque<std::shared_ptr<Slot>> pending_;  // waiting for a worker
    std::vector<std::thread> workers_;
    bool stopping_ = false;
};

}  // namespace vaksum
