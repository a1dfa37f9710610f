// SPDX-License-Identifier: MIT OR Apache-2.0
// Many threads at once, every library of the build: each thread hashes its own
// messages and drives its own states, visiting the libraries in its own
// order, and must get exactly the results computed beforehand on one thread.
// First of all, the threads make libvak's first call together (the one that
// chooses the code path), then stream their jobs through libvak as well, and
// hash them in batches with vak_hash_many_bits.
// Built into every build (a ctest), and the program run-tests builds with
// ThreadSanitizer, where any data race in a library is reported as well.
//
//   vak-thread-check [threads] [rounds]     (defaults 8 and 3)
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "library.hpp"
#include "vak/hash.h"

namespace {

using vaktest::Library;

struct Job {
    int hashbitlen;
    std::vector<unsigned char> message;
    uint64_t bits;
    // State work: data absorbed at an offset, then a round count.
    std::vector<unsigned char> data;
    unsigned offset, rounds;
};

// What one job gives with one library: the digest and the final state.
std::vector<unsigned char> run(const Library &lib, const Job &job) {
    std::vector<unsigned char> out(128 + 192 + 1, 0);
    lib.crypt_hash(job.hashbitlen, job.message.data(), job.bits, out.data());
    // The state at an odd address inside the thread's own buffer.
    unsigned char buf[192 + 8];
    unsigned char *st = buf + 1 + job.offset % 7;
    lib.initialize(st);
    const unsigned S = lib.state_bytes;
    const unsigned off = job.offset % S;
    const unsigned len = static_cast<unsigned>(job.data.size()) % (S - off + 1);
    lib.add_bytes(st, job.data.data(), off, len);
    lib.permute_nrounds(st, job.rounds);
    lib.permute_12rounds(st);
    lib.extract_and_add_bytes(st, out.data(), out.data() + 128, 0, S);
    return out;
}

// libvak's algorithm for a job's digest length, as run_libvak takes it.
vak_algorithm libvak_algorithm(int hashbitlen) {
    return hashbitlen == 512 ? VAK1280_512 : hashbitlen == 768 ? VAK1536_768 : VAK1280_1024;
}

// The job through libvak, in pieces of a few sizes; the digest as run gives it
// (nothing, which matches no digest, when libvak refuses a call).
std::vector<unsigned char> run_libvak(const Job &job, unsigned seed) {
    const vak_algorithm alg = libvak_algorithm(job.hashbitlen);
    std::vector<unsigned char> out(128 + 192 + 1, 0);
    vak_hasher h;
    int refused = vak_hasher_init(&h, alg);
    const uint64_t whole = job.bits / 8;
    uint64_t at = 0;
    for (uint64_t step = seed % 200 + 1; at + step <= whole; at += step)
        refused |= vak_hasher_update(&h, job.message.data() + at, step);
    refused |= vak_hasher_update_bits(&h, job.message.data() + at, job.bits - 8 * at);
    refused |= vak_hasher_final(&h, out.data(), vak_digest_size(alg));
    if (refused != VAK_OK) out.clear();
    return out;
}

// The library of the width of run_libvak's algorithm for the job.
bool libvak_width(const Library &lib, const Job &job) {
    return lib.width == (job.hashbitlen == 768 ? 1536u : 1280u);
}

// All threads released at once into libvak's first call; every one must see
// the same code path.
bool first_use_of_libvak(unsigned threads) {
    std::atomic<bool> go{false};
    std::vector<const char *> seen(threads);
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            while (!go.load(std::memory_order_acquire)) {
            }
            seen[t] = vak_implementation(t % 2 ? VAK1536_512 : VAK1280_512);
        });
    go.store(true, std::memory_order_release);
    for (auto &th : pool) th.join();
    for (unsigned t = 0; t < threads; ++t)
        if (std::strcmp(seen[t], vak_implementation(t % 2 ? VAK1536_512 : VAK1280_512)) != 0) {
            std::fprintf(stderr, "libvak: thread %u saw %s on first use\n", t, seen[t]);
            return false;
        }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    const unsigned threads = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 8;
    const unsigned rounds = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 3;
    if (threads == 0 || rounds == 0) {
        std::fprintf(stderr, "usage: %s [threads] [rounds]\n", argv[0]);
        return 2;
    }
    if (!first_use_of_libvak(threads)) return 1;
    const auto &libs = vaktest::runnable_libraries();  // names on stderr those it leaves out
    std::mt19937_64 rng(77);
    std::vector<Job> jobs(threads * 6);
    for (Job &j : jobs) {
        static constexpr int digests[] = {512, 768, 1024};
        j.hashbitlen = digests[rng() % 3];
        j.message.resize(rng() % 3000 + 1);
        for (auto &b : j.message) b = static_cast<unsigned char>(rng());
        j.bits = 8 * uint64_t{j.message.size()} - rng() % 8;
        j.data.resize(rng() % 193);
        for (auto &b : j.data) b = static_cast<unsigned char>(rng());
        j.offset = static_cast<unsigned>(rng() % 192);
        j.rounds = static_cast<unsigned>(rng() % 14);
    }
    // Expected results, one thread.
    std::vector<std::vector<std::vector<unsigned char>>> want(libs.size());
    for (std::size_t l = 0; l < libs.size(); ++l)
        for (const Job &j : jobs) want[l].push_back(run(*libs[l], j));

    std::atomic<uint64_t> calls{0}, mismatches{0};
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            for (unsigned r = 0; r < rounds; ++r)
                for (std::size_t i = 0; i < libs.size(); ++i) {
                    const std::size_t l = (i + t) % libs.size();  // each thread its own order
                    for (std::size_t k = t; k < jobs.size(); k += threads / 2 + 1) {
                        if (run(*libs[l], jobs[k]) != want[l][k]) {
                            std::fprintf(stderr, "%s: job %zu differs on thread %u\n", libs[l]->info->name, k,
                                         t);
                            ++mismatches;
                        }
                        ++calls;
                    }
                }
            for (std::size_t k = t; k < jobs.size(); k += threads / 2 + 1) {
                const std::vector<unsigned char> got = run_libvak(jobs[k], t * 31 + k);
                for (std::size_t l = 0; l < libs.size(); ++l) {
                    if (!libvak_width(*libs[l], jobs[k])) continue;
                    if (got.empty() || std::memcmp(got.data(), want[l][k].data(), 128) != 0) {
                        std::fprintf(stderr, "libvak: job %zu differs on thread %u\n", k, t);
                        ++mismatches;
                    }
                    break;
                }
                ++calls;
            }
            // The same jobs again, those of each algorithm in one
            // vak_hash_many_bits call (side by side in vector lanes).
            for (int bits : {512, 768, 1024}) {
                std::vector<std::size_t> ks;
                std::vector<const void *> msgs;
                std::vector<uint64_t> lens;
                for (std::size_t k = t; k < jobs.size(); k += threads / 2 + 1) {
                    if (jobs[k].hashbitlen != bits) continue;
                    ks.push_back(k);
                    msgs.push_back(jobs[k].message.data());
                    lens.push_back(jobs[k].bits);
                }
                const std::size_t d = static_cast<std::size_t>(bits) / 8;
                std::vector<unsigned char> got(ks.size() * d + 1);
                if (!ks.empty() && vak_hash_many_bits(libvak_algorithm(bits), ks.size(), msgs.data(),
                                                      lens.data(), got.data(), d) != VAK_OK)
                    got.assign(got.size(), 0);  // which matches no digest
                for (std::size_t i = 0; i < ks.size(); ++i) {
                    for (std::size_t l = 0; l < libs.size(); ++l) {
                        if (!libvak_width(*libs[l], jobs[ks[i]])) continue;
                        if (std::memcmp(got.data() + i * d, want[l][ks[i]].data(), d) != 0) {
                            std::fprintf(stderr, "libvak: job %zu differs in a batch on thread %u\n", ks[i],
                                         t);
                            ++mismatches;
                        }
                        break;
                    }
                    ++calls;
                }
            }
        });
    for (auto &th : pool) th.join();
    std::printf("threads: %u threads, %llu concurrent jobs over %zu libraries and libvak, %llu mismatches\n",
                threads, static_cast<unsigned long long>(calls.load()), libs.size(),
                static_cast<unsigned long long>(mismatches.load()));
    return mismatches == 0 ? 0 : 1;
}
