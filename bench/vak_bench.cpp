// SPDX-License-Identifier: MIT OR Apache-2.0
// vak-bench: how fast every Vak library of the build is, next to the hashes a
// user would otherwise pick, and how close the kernels come to the critical
// path of their round.  One run measures:
//
//   hash/<library>/<digest bits>/<message bytes>   CryptHash, bytes/s and cycles/byte
//   hash/<peer>/512/<message bytes>                 OpenSSL and libb2 peers
//   libvak/<algorithm>/<oneshot|stream>/<message bytes>
//                                                   libvak: vak_hash, and
//                                                   init, 64 KiB updates, final
//   permute12/<library>                             Permute_12rounds as a
//                                                   dependent chain, ns/call
//   kernel/<library>/<routine>                      the exported kernels,
//                                                   dependent chain, ns/call
//   many/<algorithm>/<path>/<many|single>/<batch>   libvak: vak_hash_many
//                                                   against vak_hash one by one
//   streams/<algorithm>/<path>/<piece bytes>        libvak: 1 MiB streams fed
//                                                   in pieces, vak_hasher_update_many
//                                                   against vak_hasher_update
//   many/<peer>/<batch>, streams/<peer>/<piece>     the same through the peers
//   absorb/<library>/<absorb kernel>                multi-block absorb, per block
//   calibrate/<instruction>                         latency chains (calibration.hpp)
//
// Every benchmark is repeated with random interleaving (defaults below, which
// any --benchmark_* flag overrides) and the summary printed at the end uses
// medians.  --vak_pin_cpu=N pins the process to core N first.
// The exit status is non-zero when a library fails to load, the libraries
// of one width disagree on a digest, a benchmark reports an error or no
// benchmark matched the filter.
#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "calibration.hpp"
#include "critical_path.hpp"
#include "library.hpp"
#include "peers.hpp"
#include "vak_rounds.hpp"
#include "vak/hash.h"

namespace vakbench {
namespace {

using vaktest::AbsorbFn;
using vaktest::CryptHashFn;
using vaktest::Library;
using vaktest::rate_bytes;
using vaktest::StateFn;
using RoundFn = vaktest::Round1536Fn;

constexpr int kDigestBits[] = {512, 768, 1024};
constexpr std::size_t kMessageBytes[] = {64, 1024, 64 * 1024, 1024 * 1024};
constexpr uint64_t kCalibrationBlocks = 16;      // chain blocks per iteration
constexpr uint64_t kAbsorbBlocks = 64;           // blocks per absorb-kernel call
constexpr std::size_t kUpdateBytes = 64 * 1024;  // libvak streaming: bytes per update
constexpr vak_algorithm kAlgorithms[] = {VAK1280_512, VAK1280_768, VAK1280_1024,
                                         VAK1536_512, VAK1536_768, VAK1536_1024};

// The many-message rows (register_many): the algorithms, the code paths
// forced, one per lane width, and the messages per batch.
constexpr vak_algorithm kManyAlgorithms[] = {VAK1280_512, VAK1536_512};
constexpr const char *kManyPaths[] = {"avx512", "kernel-absorb", "plain"};
constexpr unsigned kManyCount = 256;
// The stream rows (register_streams): streams of kStreamBytes, as many as
// the path has lanes, fed in pieces of each size, on the paths with lanes of
// each width (two AVX2 ones) and the portable one.
constexpr const char *kStreamPaths[] = {"avx512", "kernel-absorb", "avx2", "plain"};
constexpr std::size_t kStreamBytes = 1024 * 1024;
constexpr std::size_t kStreamPieces[] = {64 * 1024, 1024};

const char *const kDefaultFlags[] = {
    "--benchmark_enable_random_interleaving=true",
    "--benchmark_repetitions=5",
    "--benchmark_display_aggregates_only=true",
};

// The 12 round constants as 32-byte vectors {c, 0, 0, 0}, for vak1536_round.
constexpr auto kRoundVectors = vak::constant_vectors();

// Deterministic pseudo-random bytes in a 64-byte aligned buffer.
struct Buffer {
    std::unique_ptr<unsigned char, decltype(&std::free)> bytes{nullptr, &std::free};
    std::size_t size = 0;
    explicit Buffer(std::size_t n, uint64_t seed = 1)
        : bytes(static_cast<unsigned char *>(std::aligned_alloc(64, (n + 63) / 64 * 64 + 64)), &std::free),
          size(n) {
        std::mt19937_64 rng(seed);
        for (std::size_t i = 0; i < n; i += 8) {
            const uint64_t r = rng();
            std::memcpy(bytes.get() + i, &r, n - i < 8 ? n - i : 8);
        }
    }
    unsigned char *data() { return bytes.get(); }
};

// ---------------------------------------------------------------- benchmarks

// Runs the benchmark loop and adds the counter "cycles": core cycles per item
// (items_per_iteration items per iteration).  The clock of this machine moves
// within milliseconds, so the count comes from its own measurement before the
// timed loop: 64 slices of about 0.1 ms of the body, each converted to
// cycles with the cycle length measured right before and right after it, and
// the median slice taken (a slice in which the thread was preempted is an
// outlier the median ignores).
// Ratios of such counters hold even when the clock differs from one
// benchmark, or one moment, to the next.
template <class Body>
void timed_in_cycles(benchmark::State &state, double items_per_iteration, Body body) {
    constexpr double kSliceNs = 100e3;
    constexpr double kTotalNs = 10e6;  // fewer slices when one call is long
    constexpr int kMaxSlices = 64, kMinSlices = 9;
    uint64_t calls = 1;
    for (;;) {  // calls per slice
        const double t0 = monotonic_ns();
        for (uint64_t i = 0; i < calls; ++i) body();
        const double t = monotonic_ns() - t0;
        if (t >= kSliceNs / 4 || calls >= (uint64_t{1} << 30)) {
            calls = static_cast<uint64_t>(static_cast<double>(calls) * kSliceNs / (t > 0 ? t : 1)) + 1;
            break;
        }
        calls *= 4;
    }
    double call_ns = 0;
    {
        const double t0 = monotonic_ns();
        for (uint64_t i = 0; i < calls; ++i) body();
        call_ns = monotonic_ns() - t0;
    }
    const int slices =
        std::max(kMinSlices, std::min(kMaxSlices, static_cast<int>(kTotalNs / (call_ns > 0 ? call_ns : 1))));
    std::vector<double> cycles;  // per slice; the median drops slices hit by an interruption
    double before = cycle_ns();
    for (int s = 0; s < slices; ++s) {
        const double t0 = monotonic_ns();
        for (uint64_t i = 0; i < calls; ++i) body();
        const double t = monotonic_ns() - t0;
        const double after = cycle_ns();
        cycles.push_back(t / ((before + after) / 2));
        before = after;
    }
    std::nth_element(cycles.begin(), cycles.begin() + slices / 2, cycles.end());
    for (auto _ : state) body();
    state.counters["cycles"] = cycles[slices / 2] / (static_cast<double>(calls) * items_per_iteration);
}

// The chains of the instruction sets this processor runs.
void register_calibration() {
    unsigned n = 0;
    const LatencyChain *chains = latency_chains(&n);
    for (unsigned i = 0; i < n; ++i) {
        const LatencyChain chain = chains[i];
        if (!vaktest::cpu_runs(chain.isa)) continue;
        benchmark::RegisterBenchmark(("calibrate/" + std::string(chain.name)).c_str(),
                                     [chain](benchmark::State &state) {
                                         timed_in_cycles(state, kCalibrationBlocks * chain.items_per_block,
                                                         [&] { chain.run(kCalibrationBlocks); });
                                         state.SetItemsProcessed(state.iterations() * kCalibrationBlocks *
                                                                 chain.items_per_block);
                                     });
    }
}

void register_hashes(const std::vector<Library> &libs) {
    for (const Library &lib : libs)
        for (int bits : kDigestBits)
            for (std::size_t size : kMessageBytes) {
                const CryptHashFn hash = lib.crypt_hash;
                const std::string name =
                    "hash/" + lib.name() + "/" + std::to_string(bits) + "/" + std::to_string(size);
                benchmark::RegisterBenchmark(name.c_str(), [hash, bits, size](benchmark::State &state) {
                    Buffer message(size);
                    unsigned char digest[128];
                    timed_in_cycles(state, static_cast<double>(size), [&] {
                        hash(bits, message.data(), uint64_t{size} * 8u, digest);
                        benchmark::DoNotOptimize(digest);
                        benchmark::ClobberMemory();
                    });
                    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
                });
            }
}

// libvak as an application calls it, on the code path it chose itself.
void register_libvak() {
    for (vak_algorithm alg : kAlgorithms)
        for (std::size_t size : kMessageBytes) {
            const std::string tail = "/" + std::to_string(size);
            const std::string base = std::string("libvak/") + vak_algorithm_name(alg);
            benchmark::RegisterBenchmark((base + "/oneshot" + tail).c_str(), [alg,
                                                                              size](benchmark::State &state) {
                Buffer message(size);
                unsigned char digest[VAK_MAX_DIGEST_BYTES];
                const std::size_t n = vak_digest_size(alg);
                int refused = 0;
                timed_in_cycles(state, static_cast<double>(size), [&] {
                    refused |= vak_hash(alg, message.data(), size, digest, n);
                    benchmark::DoNotOptimize(digest);
                    benchmark::ClobberMemory();
                });
                if (refused != VAK_OK) state.SkipWithError("libvak refused the call");
                state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
            });
            benchmark::RegisterBenchmark((base + "/stream" + tail).c_str(), [alg,
                                                                             size](benchmark::State &state) {
                Buffer message(size);
                unsigned char digest[VAK_MAX_DIGEST_BYTES];
                const std::size_t n = vak_digest_size(alg);
                int refused = 0;
                timed_in_cycles(state, static_cast<double>(size), [&] {
                    vak_hasher h;
                    refused |= vak_hasher_init(&h, alg);
                    for (std::size_t at = 0; at < size; at += kUpdateBytes)
                        refused |=
                            vak_hasher_update(&h, message.data() + at, std::min(kUpdateBytes, size - at));
                    refused |= vak_hasher_final(&h, digest, n);
                    benchmark::DoNotOptimize(digest);
                    benchmark::ClobberMemory();
                });
                if (refused != VAK_OK) state.SkipWithError("libvak refused the call");
                state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
            });
        }
}

// ------------------------------------------------------- many messages

// The batches of the many-message rows: count messages of fixed or mixed
// lengths, from one buffer, at the offsets a packed store of them would have
// (so most start at addresses that are not multiples of 8).
struct Batch {
    std::string name;
    std::vector<std::size_t> sizes;
};

std::vector<Batch> many_batches() {
    std::vector<Batch> batches = {{"64", std::vector<std::size_t>(kManyCount, 64)},
                                  {"4096", std::vector<std::size_t>(kManyCount / 4, 4096)},
                                  {"mixed", {}}};
    std::mt19937_64 rng(21);
    for (unsigned i = 0; i < kManyCount; ++i) batches[2].sizes.push_back(rng() % 4097);
    return batches;
}

struct BatchData {
    Buffer bytes;
    std::vector<const void *> messages;
    std::vector<std::size_t> sizes;
    std::size_t total = 0;
    explicit BatchData(const std::vector<std::size_t> &s)
        : bytes(std::accumulate(s.begin(), s.end(), std::size_t{0}) + 1, 5), sizes(s) {
        for (std::size_t n : sizes) {
            messages.push_back(bytes.data() + total);
            total += n;
        }
    }
};

// How many times as long as b the same work takes done by a: a and b run
// in turns, one batch each, and the median of the ratios of neighbouring
// turns is taken.  Another program that takes the core's other hardware
// thread, or a change of clock, then slows both sides of most ratios alike.
template <class A, class B>
double alternating_gain(A a, B b) {
    constexpr int kTurns = 41;
    std::vector<double> ratios;
    a();
    b();
    for (int k = 0; k < kTurns; ++k) {
        const double t0 = monotonic_ns();
        a();
        const double t1 = monotonic_ns();
        b();
        const double t2 = monotonic_ns();
        ratios.push_back((t1 - t0) / (t2 - t1 > 0 ? t2 - t1 : 1));
    }
    std::nth_element(ratios.begin(), ratios.begin() + kTurns / 2, ratios.end());
    return ratios[kTurns / 2];
}

// many/<algorithm>/<path>/<many|single>/<batch>: vak_hash_many over the batch,
// and vak_hash over its messages one by one, on the code path forced for the
// row (each lane width: "avx512", 8 lanes; "kernel-absorb", 4 AVX2 lanes,
// whose one-by-one path is the fastest AVX2 one; "plain", one at a time).
// Counters: cycles per byte, bytes/s, the lanes of the path and, on the
// many rows, gain: the time one by one over the time of vak_hash_many
// (alternating_gain).
void register_many() {
    for (vak_algorithm alg : kManyAlgorithms)
        for (const char *path : kManyPaths) {
            const std::string p = path;
            if (vak_implementation_available(path) != 1) continue;  // libvak says this processor cannot
            for (const Batch &batch : many_batches())
                for (const bool many : {true, false}) {
                    const std::string name = std::string("many/") + vak_algorithm_name(alg) + "/" + p +
                                             (many ? "/many/" : "/single/") + batch.name;
                    benchmark::RegisterBenchmark(name.c_str(), [alg, p, batch,
                                                                many](benchmark::State &state) {
                        if (vak_select_implementation(p.c_str()) != VAK_OK) {
                            state.SkipWithError("code path not selectable");
                            return;
                        }
                        BatchData data(batch.sizes);
                        const std::size_t d = vak_digest_size(alg);
                        std::vector<unsigned char> digests(d * data.sizes.size());
                        int refused = 0;
                        auto hash_many = [&] {
                            refused |= vak_hash_many(alg, data.sizes.size(), data.messages.data(),
                                                     data.sizes.data(), digests.data(), d);
                            benchmark::DoNotOptimize(digests.data());
                            benchmark::ClobberMemory();
                        };
                        auto one_by_one = [&] {
                            for (std::size_t i = 0; i < data.sizes.size(); ++i)
                                refused |=
                                    vak_hash(alg, data.messages[i], data.sizes[i], digests.data() + i * d, d);
                            benchmark::DoNotOptimize(digests.data());
                            benchmark::ClobberMemory();
                        };
                        if (many) {
                            timed_in_cycles(state, static_cast<double>(data.total), hash_many);
                            state.counters["gain"] = alternating_gain(one_by_one, hash_many);
                        } else {
                            timed_in_cycles(state, static_cast<double>(data.total), one_by_one);
                        }
                        if (refused != VAK_OK) state.SkipWithError("libvak refused the call");
                        state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.total));
                        state.counters["lanes"] = static_cast<double>(vak_hash_many_lanes(alg));
                        if (vak_select_implementation("auto") != VAK_OK) state.SkipWithError("auto refused");
                    });
                }
        }
}

// many/<peer>/<batch>: the same batches through a peer, one message at a time.
void register_many_peers(std::vector<Peer> &peers) {
    for (const Peer &peer : peers)
        for (const Batch &batch : many_batches()) {
            auto make = peer.make;
            const std::string name = "many/" + peer.name + "/" + batch.name;
            benchmark::RegisterBenchmark(name.c_str(), [make, batch](benchmark::State &state) {
                BatchData data(batch.sizes);
                std::vector<unsigned char> digests(64 * data.sizes.size());
                auto hasher = make();
                timed_in_cycles(state, static_cast<double>(data.total), [&] {
                    for (std::size_t i = 0; i < data.sizes.size(); ++i)
                        hasher->hash(static_cast<const unsigned char *>(data.messages[i]), data.sizes[i],
                                     digests.data() + 64 * i);
                    benchmark::DoNotOptimize(digests.data());
                    benchmark::ClobberMemory();
                });
                state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.total));
            });
        }
}

void register_peers(std::vector<Peer> &peers) {
    for (const Peer &peer : peers)
        for (std::size_t size : kMessageBytes) {
            auto make = peer.make;
            const std::string name = "hash/" + peer.name + "/512/" + std::to_string(size);
            benchmark::RegisterBenchmark(name.c_str(), [make, size](benchmark::State &state) {
                Buffer message(size);
                unsigned char digest[64];
                auto hasher = make();
                if (!hasher->hash(message.data(), size, digest)) {
                    state.SkipWithError("digest failed");
                    return;
                }
                timed_in_cycles(state, static_cast<double>(size), [&] {
                    hasher->hash(message.data(), size, digest);
                    benchmark::DoNotOptimize(digest);
                    benchmark::ClobberMemory();
                });
                state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
            });
        }
}

// ------------------------------------------------------------- streams

// streams/<algorithm>/<path>/<piece>: as many streams of kStreamBytes as the
// path has lanes, each from its own buffer, fed in pieces of `piece` bytes:
// piece k of every stream in one vak_hasher_update_many call, then the
// digests with vak_hasher_final_many.  Counters: cycles per byte, bytes/s,
// the lanes and gain: the time of the same pieces given to
// vak_hasher_update stream after stream, piece by piece (init and final one
// hasher at a time), over that of the many calls (alternating_gain).
void register_streams() {
    for (vak_algorithm alg : kManyAlgorithms)
        for (const char *path : kStreamPaths) {
            const std::string p = path;
            if (vak_implementation_available(path) != 1) continue;
            for (const std::size_t piece : kStreamPieces) {
                const std::string name =
                    std::string("streams/") + vak_algorithm_name(alg) + "/" + p + "/" + std::to_string(piece);
                benchmark::RegisterBenchmark(name.c_str(), [alg, p, piece](benchmark::State &state) {
                    if (vak_select_implementation(p.c_str()) != VAK_OK) {
                        state.SkipWithError("code path not selectable");
                        return;
                    }
                    const std::size_t count = vak_hash_many_lanes(alg), d = vak_digest_size(alg);
                    std::vector<Buffer> buffers;
                    for (std::size_t i = 0; i < count; ++i) buffers.emplace_back(kStreamBytes, 30 + i);
                    std::vector<vak_hasher> hashers(count);
                    std::vector<vak_hasher *> pointers;
                    for (vak_hasher &h : hashers) pointers.push_back(&h);
                    std::vector<const void *> data(count);
                    const std::vector<std::size_t> sizes(count, piece);
                    std::vector<unsigned char> digests(count * d);
                    int refused = 0;
                    auto many = [&] {
                        for (vak_hasher &h : hashers) refused |= vak_hasher_init(&h, alg);
                        for (std::size_t at = 0; at < kStreamBytes; at += piece) {
                            for (std::size_t i = 0; i < count; ++i) data[i] = buffers[i].data() + at;
                            refused |=
                                vak_hasher_update_many(pointers.data(), count, data.data(), sizes.data());
                        }
                        refused |= vak_hasher_final_many(pointers.data(), count, digests.data(), d);
                        benchmark::DoNotOptimize(digests.data());
                        benchmark::ClobberMemory();
                    };
                    auto one_at_a_time = [&] {
                        for (vak_hasher &h : hashers) refused |= vak_hasher_init(&h, alg);
                        for (std::size_t at = 0; at < kStreamBytes; at += piece)
                            for (std::size_t i = 0; i < count; ++i)
                                refused |= vak_hasher_update(&hashers[i], buffers[i].data() + at, piece);
                        for (std::size_t i = 0; i < count; ++i)
                            refused |= vak_hasher_final(&hashers[i], digests.data() + i * d, d);
                        benchmark::DoNotOptimize(digests.data());
                        benchmark::ClobberMemory();
                    };
                    const double total = static_cast<double>(count * kStreamBytes);
                    timed_in_cycles(state, total, many);
                    state.counters["gain"] = alternating_gain(one_at_a_time, many);
                    if (refused != VAK_OK) state.SkipWithError("libvak refused the call");
                    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(total));
                    state.counters["lanes"] = static_cast<double>(count);
                    if (vak_select_implementation("auto") != VAK_OK) state.SkipWithError("auto refused");
                });
            }
        }
}

// streams/<peer>/<piece>: one stream of kStreamBytes through a peer, fed in
// pieces of `piece` bytes.
void register_stream_peers(std::vector<Peer> &peers) {
    for (const Peer &peer : peers)
        for (const std::size_t piece : kStreamPieces) {
            auto make = peer.make;
            const std::string name = "streams/" + peer.name + "/" + std::to_string(piece);
            benchmark::RegisterBenchmark(name.c_str(), [make, piece](benchmark::State &state) {
                Buffer stream(kStreamBytes, 30);
                unsigned char digest[64];
                auto hasher = make();
                bool ok = true;
                timed_in_cycles(state, static_cast<double>(kStreamBytes), [&] {
                    ok &= hasher->hash_in_pieces(stream.data(), kStreamBytes, piece, digest);
                    benchmark::DoNotOptimize(digest);
                    benchmark::ClobberMemory();
                });
                if (!ok) state.SkipWithError("digest failed");
                state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kStreamBytes));
            });
        }
}

// A permutation called again and again on one state: each call waits for the
// previous one's result, so the time per call is its latency.
void register_chain(const std::string &name, unsigned state_bytes, std::function<void(void *)> call) {
    benchmark::RegisterBenchmark(name.c_str(), [state_bytes, call](benchmark::State &state) {
        Buffer st(state_bytes, 7);
        timed_in_cycles(state, 1, [&] { call(st.data()); });
        benchmark::DoNotOptimize(st.data()[0]);
    });
}

void register_permutations(const std::vector<Library> &libs) {
    for (const Library &lib : libs) {
        const unsigned sb = lib.state_bytes;
        register_chain("permute12/" + lib.name(), sb, lib.permute_12rounds);
        if (lib.has_kernels_1280()) {
            for (const char *sym : {"vak_permute12", "vak_permute6"})
                if (auto fn = reinterpret_cast<StateFn>(lib.symbol(sym)))
                    register_chain("kernel/" + lib.name() + "/" + sym, sb, fn);
            std::vector<StateFn> rounds;  // vak_round_12 .. vak_round_1
            for (int k = 12; k >= 1; --k)
                if (auto fn =
                        reinterpret_cast<StateFn>(lib.symbol(("vak_round_" + std::to_string(k)).c_str())))
                    rounds.push_back(fn);
            if (rounds.size() == 12)
                register_chain("kernel/" + lib.name() + "/vak_round_12-1", sb, [rounds](void *s) {
                    for (StateFn fn : rounds) fn(s);
                });
        }
        if (lib.has_kernels_1536()) {
            if (auto fn = reinterpret_cast<StateFn>(lib.symbol("vak1536_p12")))
                register_chain("kernel/" + lib.name() + "/vak1536_p12", sb, fn);
            if (auto fn = reinterpret_cast<RoundFn>(lib.symbol("vak1536_round")))
                register_chain("kernel/" + lib.name() + "/vak1536_round-x12", sb, [fn](void *s) {
                    for (const vak::ConstantVector &c : kRoundVectors) fn(s, &c);
                });
        }
        for (int bits : kDigestBits) {
            const unsigned rate = rate_bytes(lib.width, bits);
            const std::string sym = "vak_absorb_blocks_dm_r" + std::to_string(rate);
            auto fn = reinterpret_cast<AbsorbFn>(lib.symbol(sym.c_str()));
            if (fn == nullptr) continue;
            benchmark::RegisterBenchmark(("absorb/" + lib.name() + "/" + sym).c_str(),
                                         [fn, rate, sb](benchmark::State &state) {
                                             Buffer st(sb, 7);
                                             Buffer blocks(kAbsorbBlocks * rate, 3);
                                             timed_in_cycles(state, kAbsorbBlocks, [&] {
                                                 fn(st.data(), blocks.data(), kAbsorbBlocks);
                                             });
                                             benchmark::DoNotOptimize(st.data()[0]);
                                             state.SetItemsProcessed(state.iterations() * kAbsorbBlocks);
                                             state.SetBytesProcessed(state.iterations() * kAbsorbBlocks *
                                                                     rate);
                                         });
        }
    }
}

// ------------------------------------------------------------ timing leaks

// Fixed against random inputs (the method of dudect): the same call timed
// many times, each time on either one fixed input or a fresh random one,
// the two classes interleaved at random; Welch's t statistic of the two
// sets of times, after dropping the slowest tenth of all samples
// (interruptions).  |t| above about 4.5 would say the time depends on the
// input.  A report, not a test: the machine is shared and noisy.
struct TimingReport {
    std::string library;
    std::string text;  // "CryptHash 1 KiB t = 0.42; Permute_12rounds t = -1.10 (2 x 20000 calls each)"
};

inline uint64_t ticks() {
    unsigned lo, hi;
    __asm__ __volatile__("lfence\n\trdtsc\n\tlfence" : "=a"(lo), "=d"(hi));
    return (uint64_t{hi} << 32) | lo;
}

double welch_t(std::vector<double> a, std::vector<double> b) {
    std::vector<double> all(a);
    all.insert(all.end(), b.begin(), b.end());
    std::nth_element(all.begin(), all.begin() + all.size() * 9 / 10, all.end());
    const double cut = all[all.size() * 9 / 10];
    auto moments = [cut](const std::vector<double> &x, double *mean, double *var, double *n) {
        double s = 0, q = 0, k = 0;
        for (double v : x)
            if (v <= cut) s += v, q += v * v, ++k;
        *n = k;
        *mean = k > 0 ? s / k : 0;
        *var = k > 1 ? (q - k * *mean * *mean) / (k - 1) : 0;
    };
    double ma, va, na, mb, vb, nb;
    moments(a, &ma, &va, &na);
    moments(b, &mb, &vb, &nb);
    const double se = std::sqrt(va / (na > 0 ? na : 1) + vb / (nb > 0 ? nb : 1));
    return se > 0 ? (ma - mb) / se : 0;
}

// t for one routine on an input of n bytes, which it reads from work: before
// every call the input of the sample's class is copied there (the same copy
// for both classes, so both start from the same cache state), the fixed one
// or one of a pool of random ones.
template <class Call>
double fixed_vs_random(std::size_t n, unsigned char *work, Call call, unsigned samples,
                       std::mt19937_64 &rng) {
    constexpr unsigned kPool = 64;
    std::vector<unsigned char> inputs((kPool + 1) * n, 0);  // input 0 is the fixed one
    for (std::size_t i = n; i < inputs.size(); ++i) inputs[i] = static_cast<unsigned char>(rng());
    std::vector<double> fixed, random;
    fixed.reserve(samples);
    random.reserve(samples);
    while (fixed.size() < samples || random.size() < samples) {
        const bool is_fixed = (rng() & 1) != 0;
        if ((is_fixed ? fixed : random).size() >= samples) continue;
        const std::size_t which = is_fixed ? 0 : 1 + rng() % kPool;
        std::memcpy(work, inputs.data() + which * n, n);
        const uint64_t t0 = ticks();
        call();
        const uint64_t t1 = ticks();
        (is_fixed ? fixed : random).push_back(static_cast<double>(t1 - t0));
    }
    return welch_t(fixed, random);
}

std::vector<TimingReport> timing_reports(const std::vector<Library> &libs) {
    constexpr unsigned kSamples = 20000;
    constexpr std::size_t kMessage = 1024;
    std::vector<TimingReport> reports;
    std::mt19937_64 rng(99);
    for (const Library &lib : libs) {
        std::vector<unsigned char> message(kMessage), state(lib.state_bytes);
        unsigned char digest[64];
        const double th = fixed_vs_random(
            kMessage, message.data(), [&] { lib.crypt_hash(512, message.data(), kMessage * 8, digest); },
            kSamples, rng);
        const double tp = fixed_vs_random(
            state.size(), state.data(), [&] { lib.permute_12rounds(state.data()); }, kSamples, rng);
        char text[160];
        std::snprintf(text, sizeof text,
                      "CryptHash 1 KiB t = %.2f; Permute_12rounds t = %.2f (2 x %u calls each)", th, tp,
                      kSamples);
        reports.push_back({lib.name(), text});
    }
    return reports;
}

// ------------------------------------------------------------ sanity checks

// Libraries of one width must agree on every digest length; a message of
// several blocks passes through the absorb kernels too.
bool digests_agree(const std::vector<Library> &libs) {
    Buffer message(1000, 11);
    bool ok = true;
    for (int bits : kDigestBits) {
        std::map<unsigned, std::pair<std::string, std::vector<unsigned char>>> first;
        for (const Library &lib : libs) {
            std::vector<unsigned char> d(static_cast<std::size_t>(bits / 8));
            if (lib.crypt_hash(bits, message.data(), 1000 * 8 - 3, d.data()) != 0) {
                std::fprintf(stderr, "vak-bench: %s refused a %d-bit digest\n", lib.name().c_str(), bits);
                ok = false;
                continue;
            }
            auto [it, inserted] = first.try_emplace(lib.width, lib.name(), d);
            if (!inserted && it->second.second != d) {
                std::fprintf(stderr, "vak-bench: %s and %s give different %d-bit digests\n",
                             it->second.first.c_str(), lib.name().c_str(), bits);
                ok = false;
            }
        }
    }
    return ok;
}

// --------------------------------------------------------------- summary

// Forwards everything to the display reporter and keeps, per benchmark, the
// values of every repetition (or the median aggregate when only aggregates
// are reported).
class Recorder : public benchmark::BenchmarkReporter {
public:
    explicit Recorder(benchmark::BenchmarkReporter *display) : display_(display) {}

    bool ReportContext(const Context &context) override { return display_->ReportContext(context); }
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs) {
            const std::string name = r.run_name.function_name;
            if (r.error_occurred) {
                ++errors;
                std::fprintf(stderr, "vak-bench: %s: %s\n", name.c_str(), r.error_message.c_str());
                continue;
            }
            if (r.run_type == Run::RT_Iteration)
                add(iterations_[name], r);
            else if (r.aggregate_name == "median")
                add(medians_[name], r);
        }
        display_->ReportRuns(runs);
    }
    void Finalize() override { display_->Finalize(); }

    // Median of a value: "ns" (CPU time per iteration) or a counter name.
    bool median(const std::string &name, const std::string &what, double *out) const {
        if (what == "cycles" && name != "calibrate/imul") {
            // Scaled by the imul chain's count, kImulLatency cycles per imul
            // by definition.
            double v = 0, unit = 0;
            if (!median(name, "raw_cycles", &v)) return false;
            *out = median("calibrate/imul", "raw_cycles", &unit) && unit > 0 ? v * kImulLatency / unit : v;
            return true;
        }
        if (what == "cycles") return median(name, "raw_cycles", out);
        for (const auto *table : {&iterations_, &medians_}) {
            auto it = table->find(name);
            if (it == table->end()) continue;
            auto v = it->second.find(what);
            if (v == it->second.end() || v->second.empty()) continue;
            std::vector<double> xs = v->second;
            std::sort(xs.begin(), xs.end());
            const std::size_t n = xs.size();
            *out = n % 2 ? xs[n / 2] : (xs[n / 2 - 1] + xs[n / 2]) / 2;
            return true;
        }
        return false;
    }

    int errors = 0;

private:
    using Values = std::map<std::string, std::vector<double>>;
    static void add(Values &values, const Run &r) {
        double ns = r.GetAdjustedCPUTime();
        switch (r.time_unit) {
        case benchmark::kSecond: ns *= 1e9; break;
        case benchmark::kMillisecond: ns *= 1e6; break;
        case benchmark::kMicrosecond: ns *= 1e3; break;
        case benchmark::kNanosecond: break;
        }
        values["ns"].push_back(ns);
        for (const auto &[k, c] : r.counters) values[k == "cycles" ? "raw_cycles" : k].push_back(c.value);
    }

    benchmark::BenchmarkReporter *display_;
    std::map<std::string, Values> iterations_, medians_;
};

// ns per item of a benchmark that counts items (latency chains, absorb blocks).
bool ns_per_item(const Recorder &rec, const std::string &name, double *out) {
    double rate = 0;
    if (!rec.median(name, "items_per_second", &rate) || rate <= 0) return false;
    *out = 1e9 / rate;
    return true;
}

// libvak against the libraries of the same width, in cycles per byte: at
// 1 MiB the throughput of libvak over that of the fastest library (at least
// 0.97 wanted), at 64 bytes libvak's time over the CryptHash of the library
// whose flavour it uses (at most 1.05 wanted).
void print_libvak_summary(const Recorder &rec, const std::vector<Library> &libs, std::FILE *out) {
    std::fprintf(out, "  libvak, cycles per byte (1 MiB: library / libvak; 64 B: libvak / library)\n");
    for (vak_algorithm alg : kAlgorithms) {
        const unsigned width = alg <= VAK1280_1024 ? 1280 : 1536;
        const std::string bits = std::to_string(8 * vak_digest_size(alg));
        const std::string own = "vak" + std::to_string(width) + "-" + vak_implementation(alg);
        const std::string name = std::string("libvak/") + vak_algorithm_name(alg);
        double best = 0, cpb = 0;
        std::string fastest;
        for (const Library &lib : libs) {
            if (lib.width != width) continue;
            if (rec.median("hash/" + lib.name() + "/" + bits + "/1048576", "cycles", &cpb) &&
                (best == 0 || cpb < best)) {
                best = cpb;
                fastest = lib.name();
            }
        }
        double one = 0, stream = 0, small_one = 0, small_stream = 0, small_lib = 0;
        if (best <= 0 || !rec.median(name + "/oneshot/1048576", "cycles", &one) ||
            !rec.median(name + "/stream/1048576", "cycles", &stream) ||
            !rec.median(name + "/oneshot/64", "cycles", &small_one) ||
            !rec.median(name + "/stream/64", "cycles", &small_stream) ||
            !rec.median("hash/" + own + "/" + bits + "/64", "cycles", &small_lib) || one <= 0 ||
            stream <= 0 || small_lib <= 0)
            continue;
        std::fprintf(out,
                     "    %-13s %-14s 1 MiB: one-shot %.3f, stream %.3f of %s (%.2f)"
                     "   64 B: one-shot %.3f, stream %.3f of %s (%.1f)\n",
                     vak_algorithm_name(alg), vak_implementation(alg), best / one, best / stream,
                     fastest.c_str(), best, small_one / small_lib, small_stream / small_lib, own.c_str(),
                     small_lib);
    }
}

// The summary works in core cycles (the "cycles" counters), so a kernel's
// multiple of the bound does not depend on the clock of the moment.
void print_summary(const Recorder &rec, const std::vector<Library> &libs, std::FILE *out) {
    std::fprintf(out, "\nSummary (medians)\n");
    double permute = 0, simple = 0, cycle = 0;
    const bool have_bound = rec.median("calibrate/vpermq", "cycles", &permute) &&
                            rec.median("calibrate/vpxor", "cycles", &simple);
    if (ns_per_item(rec, "calibrate/imul", &cycle))
        std::fprintf(out, "  core clock from the imul chain (3 cycles per imul): %.2f GHz\n",
                     kImulLatency / cycle);
    // The round chain of a library in cycles: its permutes and simple
    // operations at this run's latencies, or 0.
    auto chain_cycles = [&](const RoundChain &c) {
        double p = 0, slow = 0;
        if (!have_bound || !rec.median("calibrate/" + std::string(c.permute), "cycles", &p)) return 0.0;
        if (c.slow != 0 && !rec.median("calibrate/vpternlogq-source", "cycles", &slow)) return 0.0;
        return round_bound_ns(c, p, simple, slow);
    };
    if (have_bound) {
        std::fprintf(out, "  latency: vpermq %.2f cycles, vpxor %.2f cycles\n", permute, simple);
        for (const RoundChain &c : kRoundChains) {
            const double b = chain_cycles(c);
            if (b == 0) continue;
            std::fprintf(
                out,
                "  round chain %u (%s): %u %s + %u simple + %u slow = %.1f cycles; 12 rounds %.0f cycles\n",
                c.width, c.isa, c.permutes, c.permute, c.simple, c.slow, b, 12 * b);
            double chain = 0;
            if (rec.median("calibrate/" + round_sequence_name(c), "cycles", &chain))
                std::fprintf(out, "    the same chain run as one instruction sequence: %.1f cycles\n", chain);
        }
    }
    double sha512 = 0, sha512_cycles = 0;
    const bool have_sha = rec.median("hash/openssl-sha512/512/1048576", "bytes_per_second", &sha512);
    const bool have_sha_cycles = rec.median("hash/openssl-sha512/512/1048576", "cycles", &sha512_cycles);
    std::fprintf(out, "  %-58s %8s %8s %8s   %s\n", "", "ns", "cycles", "x bound", "1 MiB, 512-bit digest");
    for (const Library &lib : libs) {
        const RoundChain *chain = round_chain(lib.width, lib.info->isa);
        const double bound = chain ? 12 * chain_cycles(*chain) : 0;
        struct Row {
            std::string name;
            double ns, cycles;
        };
        std::vector<Row> rows;  // per 12 rounds
        auto add = [&](const std::string &name, const std::string &label, bool per_item, double scale) {
            double ns = 0, cyc = 0;
            if (!(per_item ? ns_per_item(rec, name, &ns) : rec.median(name, "ns", &ns))) return;
            if (!rec.median(name, "cycles", &cyc)) cyc = 0;
            rows.push_back({label, ns * scale, cyc * scale});
        };
        for (const std::string &name :
             {"permute12/" + lib.name(), "kernel/" + lib.name() + "/vak_permute12",
              "kernel/" + lib.name() + "/vak1536_p12", "kernel/" + lib.name() + "/vak_round_12-1",
              "kernel/" + lib.name() + "/vak1536_round-x12"})
            add(name, name, false, 1);
        add("kernel/" + lib.name() + "/vak_permute6", "kernel/" + lib.name() + "/vak_permute6 (x2)", false,
            2);
        for (int bits : kDigestBits) {
            const std::string name = "absorb/" + lib.name() + "/vak_absorb_blocks_dm_r" +
                                     std::to_string(rate_bytes(lib.width, bits));
            add(name, name + " per block", true, 1);
        }
        double bps = 0, cpb = 0;
        std::string hash_text;
        const std::string hash_name = "hash/" + lib.name() + "/512/1048576";
        if (rec.median(hash_name, "bytes_per_second", &bps)) {
            char buf[96];
            std::snprintf(buf, sizeof buf, "%.0f MB/s", bps / 1e6);
            hash_text = buf;
            if (have_sha_cycles && rec.median(hash_name, "cycles", &cpb) && cpb > 0) {
                std::snprintf(buf, sizeof buf, ", %.2f cycles/B, %.2f x SHA-512", cpb, sha512_cycles / cpb);
                hash_text += buf;
            } else if (have_sha && sha512 > 0) {
                std::snprintf(buf, sizeof buf, ", %.2f x SHA-512", bps / sha512);
                hash_text += buf;
            }
        }
        for (std::size_t i = 0; i < rows.size(); ++i) {
            char mult[32] = "";
            if (bound > 0 && rows[i].cycles > 0)
                std::snprintf(mult, sizeof mult, "%.2f", rows[i].cycles / bound);
            std::fprintf(out, "  %-58s %8.1f %8.0f %8s   %s\n", rows[i].name.c_str(), rows[i].ns,
                         rows[i].cycles, mult, i == 0 ? hash_text.c_str() : "");
        }
    }
    if (have_sha)
        std::fprintf(out, "  openssl-sha512 at 1 MiB: %.0f MB/s, %.2f cycles/B\n", sha512 / 1e6,
                     sha512_cycles);
    print_libvak_summary(rec, libs, out);
}

// ------------------------------------------------------------------- main

// "model name" of /proc/cpuinfo, with family and model: some hypervisors
// show only the brand.
std::string cpu_model() {
    std::ifstream in("/proc/cpuinfo");
    std::string name = "unknown", family, model;
    auto value = [](const std::string &line) {
        const auto p = line.find(':');
        const auto v = p == std::string::npos ? p : line.find_first_not_of(" \t", p + 1);
        return v == std::string::npos ? std::string() : line.substr(v);
    };
    for (std::string line; std::getline(in, line) && !line.empty();) {
        if (line.rfind("model name", 0) == 0)
            name = value(line);
        else if (line.rfind("cpu family", 0) == 0)
            family = value(line);
        else if (line.rfind("model", 0) == 0)
            model = value(line);
    }
    if (!family.empty()) name += " (family " + family + ", model " + model + ")";
    return name;
}

std::string join(const std::vector<std::string> &v) {
    std::string s;
    for (const auto &x : v) s += (s.empty() ? "" : ",") + x;
    return s;
}

}  // namespace
}  // namespace vakbench

int main(int argc, char **argv) {
    using namespace vakbench;

    // Our own flag first, then the defaults, then the user's --benchmark_*
    // flags, which win because the last occurrence of a flag counts.
    int pin_cpu = -1;
    std::vector<char *> args = {argv[0]};
    for (const char *f : kDefaultFlags) args.push_back(const_cast<char *>(f));
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--vak_pin_cpu=", 14) == 0) {
            char *end = nullptr;
            const long cpu = std::strtol(argv[i] + 14, &end, 10);
            if (end == argv[i] + 14 || *end != '\0' || cpu < 0 || cpu >= CPU_SETSIZE) {
                std::fprintf(stderr, "vak-bench: bad --vak_pin_cpu value '%s'\n", argv[i] + 14);
                return 2;
            }
            pin_cpu = static_cast<int>(cpu);
        } else {
            args.push_back(argv[i]);
        }
    }
    int nargs = static_cast<int>(args.size());
    benchmark::Initialize(&nargs, args.data(), [] {
        std::printf(
            "vak-bench [--vak_pin_cpu=N] [Google Benchmark flags]\n"
            "  --vak_pin_cpu=N   run on core N only (sched_setaffinity)\n\n");
        benchmark::PrintDefaultHelp();
    });
    if (benchmark::ReportUnrecognizedArguments(nargs, args.data())) return 2;

    if (pin_cpu >= 0) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(pin_cpu, &set);
        if (sched_setaffinity(0, sizeof set, &set) != 0) {
            std::fprintf(stderr, "vak-bench: cannot pin to core %d: %s\n", pin_cpu, std::strerror(errno));
            return 1;
        }
    }

    vaktest::LoadResult loaded = vaktest::load_libraries();
    if (!loaded.error.empty()) {
        std::fprintf(stderr, "vak-bench: %s\n", loaded.error.c_str());
        return 1;
    }
    std::vector<Library> libs;
    std::vector<std::string> skipped;
    for (const Library *lib : loaded.libraries) {
        if (lib->runnable()) {
            libs.push_back(*lib);
        } else {
            std::fprintf(stderr, "vak-bench: %s\n", lib->not_runnable_reason().c_str());
            skipped.push_back(lib->name());
        }
    }
    if (!digests_agree(libs)) return 1;
    std::vector<Peer> peers = available_peers();

    std::vector<std::string> names;
    for (const Library &lib : libs) names.push_back(lib.name());
    std::vector<std::string> peer_names;
    for (const Peer &p : peers) peer_names.push_back(p.name);
    std::string command = "vak-bench";
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--benchmark_out", 15) != 0) command += std::string(" ") + argv[i];
    benchmark::AddCustomContext("vak_command_line", command);
    benchmark::AddCustomContext("cpu_model", cpu_model());
    benchmark::AddCustomContext("vak_libraries", join(names));
    benchmark::AddCustomContext("vak_skipped_libraries", join(skipped));
    benchmark::AddCustomContext("vak_peers", join(peer_names));
    benchmark::AddCustomContext("vak_peer_versions", peer_versions());
    benchmark::AddCustomContext("vak_pinned_cpu", pin_cpu >= 0 ? std::to_string(pin_cpu) : "none");
    benchmark::AddCustomContext("vak_compiler", __VERSION__);
    benchmark::AddCustomContext("vak_libvak_paths", std::string(vak_implementation(VAK1280_512)) + "," +
                                                        vak_implementation(VAK1536_512));
    for (const RoundChain &c : kRoundChains)
        benchmark::AddCustomContext("vak_round_chain_" + std::to_string(c.width) +
                                        (std::string(c.isa) == "avx512" ? "_avx512" : ""),
                                    std::to_string(c.permutes) + " " + c.permute + " + " +
                                        std::to_string(c.simple) + " simple" +
                                        (c.slow ? " + " + std::to_string(c.slow) + " slow" : ""));
    for (const TimingReport &t : timing_reports(libs)) {
        benchmark::AddCustomContext("vak_timing_" + t.library, t.text);
        std::fprintf(stderr, "vak-bench: timing, fixed against random inputs: %s: %s\n", t.library.c_str(),
                     t.text.c_str());
    }

    register_calibration();
    register_hashes(libs);
    register_peers(peers);
    register_libvak();
    register_many();
    register_many_peers(peers);
    register_streams();
    register_stream_peers(peers);
    register_permutations(libs);

    std::unique_ptr<benchmark::BenchmarkReporter> display(benchmark::CreateDefaultDisplayReporter());
    Recorder recorder(display.get());
    const std::size_t ran = benchmark::RunSpecifiedBenchmarks(&recorder);
    if (ran == 0) {
        std::fprintf(stderr, "vak-bench: no benchmark matches the filter\n");
        return 1;
    }
    // The summary must not spoil JSON or CSV on standard output.
    const bool console = dynamic_cast<benchmark::ConsoleReporter *>(display.get()) != nullptr;
    print_summary(recorder, libs, console ? stdout : stderr);
    benchmark::Shutdown();
    return recorder.errors == 0 ? 0 : 1;
}
