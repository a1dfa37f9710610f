// SPDX-License-Identifier: MIT OR Apache-2.0
// Buffers fenced by inaccessible pages: any read or write outside the usable
// bytes faults at once.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>

namespace vaktest {

class GuardedBuffer {
public:
    explicit GuardedBuffer(std::size_t capacity) {
        page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        usable_ = (capacity + page_ - 1) / page_ * page_;
        if (usable_ == 0) usable_ = page_;
        base_ = static_cast<unsigned char *>(
            mmap(nullptr, usable_ + 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        if (base_ == MAP_FAILED) std::abort();
        mprotect(base_, page_, PROT_NONE);
        mprotect(base_ + page_ + usable_, page_, PROT_NONE);
    }
    ~GuardedBuffer() { munmap(base_, usable_ + 2 * page_); }
    GuardedBuffer(const GuardedBuffer &) = delete;
    GuardedBuffer &operator=(const GuardedBuffer &) = delete;

    // n usable bytes that start right after the lower guard page.
    unsigned char *at_start() const { return base_ + page_; }
    // n usable bytes that end right before the upper guard page.
    unsigned char *at_end(std::size_t n) const { return base_ + page_ + usable_ - n; }
    // An address inside an inaccessible page.
    const unsigned char *unreadable() const { return base_ + page_ + usable_; }

private:
    std::size_t page_ = 0, usable_ = 0;
    unsigned char *base_ = nullptr;
};

}  // namespace vaktest
