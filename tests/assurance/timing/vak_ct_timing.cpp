// SPDX-License-Identifier: MIT OR Apache-2.0
// The timing check: does the time of a libvak call depend on the message?
// It sees what the other two checks cannot: every code path this processor
// runs (AVX-512 included) and the glue around the flavours (hasher.cpp,
// dispatch, the C library's memcpy), as built.
//
// For each code path, entry point and message size, calls on three
// classes of messages are interleaved at random, each timed in cycles
// (RDTSC between LFENCEs): the all-zero message, fresh random messages,
// and one random message fixed for the case.  Welch's t compares zero
// against random and the fixed random message against random: over all
// samples and over the samples below each of a ladder of percentiles
// (cropping the long tail that interrupts and other tenants of the machine
// add), as dudect does.  A case whose largest |t| exceeds kThreshold is
// measured again from scratch, and only a case over the threshold both
// times is reported, so a burst of noise on a shared machine does not fail
// the run.  The entry points: vak_hash, vak_hash_bits, the streaming
// hasher split at odd points with a bit tail, vak_hash_many with 1 and 2
// messages (the few-message hand-off) and a full set of lanes and one
// more, vak_hash_many_bits on a full set of lanes of mixed bit lengths,
// vak_hasher_update_many and vak_hasher_final_many on a full set and one
// more.
//
// |t| > 10 is far beyond chance (noise alone stays below 5 in practice): a
// real difference of constant size reaches it with enough samples, about 3
// cycles for a 64-byte message in the CI run's 50,000 samples per
// comparison (--long takes 10x the samples: about 1 cycle).  What the
// check can miss: an effect smaller than that; a dependence that neither
// the zero message nor the one fixed random message triggers against the
// random ones (a branch taken only on rare byte values, hit in 1/256 of
// the random samples or fewer, shows only when the fixed message happens
// to take it); and anything outside the processor's timing of the call
// itself (cache state left for a later call, power).
//
//   vak-ct-timing           the CI run (two algorithms, 64 and 1000 bytes)
//   vak-ct-timing --long    every algorithm, more sizes, 10x the samples
//   vak-ct-timing --plant   a planted call whose time depends on the first
//                           message byte: exit 0 only if it is reported
#include <sched.h>
#include <x86intrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "vak/hash.h"

namespace {

constexpr double kThreshold = 10.0;
constexpr int kPercentiles = 24;

uint64_t cycles() {
    _mm_lfence();
    const uint64_t t = __rdtsc();
    _mm_lfence();
    return t;
}

struct Welch {
    double n[2] = {0, 0}, mean[2] = {0, 0}, m2[2] = {0, 0};
    void add(int cls, double x) {
        n[cls] += 1;
        const double d = x - mean[cls];
        mean[cls] += d / n[cls];
        m2[cls] += d * (x - mean[cls]);
    }
    double t() const {
        if (n[0] < 2 || n[1] < 2) return 0;
        const double v0 = m2[0] / (n[0] - 1), v1 = m2[1] / (n[1] - 1);
        const double se = std::sqrt(v0 / n[0] + v1 / n[1]);
        return se > 0 ? (mean[0] - mean[1]) / se : 0;
    }
};

// One case: a call on a message of `bytes` bytes.
using Call = std::function<void(const unsigned char *message)>;

struct Result {
    double t = 0;      // the largest |t| over the crops
    double delta = 0;  // mean difference (cycles) of the uncropped samples
    size_t samples = 0;
    const char *against = "zero";  // the comparison that gave t: zero or fixed random against random
};

// Three classes, interleaved at random: the all-zero message (0), fresh
// random messages (1) and one random message fixed for the case (2).  Two
// comparisons: zero against random, and the fixed random message against
// random, which also hits the paths that rare byte values take.
Result measure(const Call &call, size_t bytes, size_t samples, std::mt19937_64 &rng) {
    constexpr size_t kBatch = 4096;
    std::vector<unsigned char> inputs(kBatch * bytes), fixed(bytes);
    std::vector<int> cls(kBatch);
    std::vector<uint64_t> time(kBatch);
    auto random_bytes = [&](unsigned char *m) {
        for (size_t k = 0; k < bytes; k += 8) {
            const uint64_t r = rng();
            std::memcpy(m + k, &r, bytes - k < 8 ? bytes - k : 8);
        }
    };
    random_bytes(fixed.data());
    Welch all[2];
    std::vector<Welch> cropped[2] = {std::vector<Welch>(kPercentiles), std::vector<Welch>(kPercentiles)};
    std::vector<double> limits;
    for (size_t done = 0; done < samples; done += kBatch) {
        for (size_t i = 0; i < kBatch; ++i) {
            cls[i] = static_cast<int>(rng() % 3);
            unsigned char *m = &inputs[i * bytes];
            if (cls[i] == 0)
                std::memset(m, 0, bytes);
            else if (cls[i] == 1)
                random_bytes(m);
            else
                std::memcpy(m, fixed.data(), bytes);
        }
        for (size_t i = 0; i < kBatch; ++i) {
            const uint64_t start = cycles();
            call(&inputs[i * bytes]);
            time[i] = cycles() - start;
        }
        if (done == 0) {
            // The crop ladder, from the first batch (which is then dropped
            // as warm-up): percentiles 1 - 0.5^(10 (k+1) / K), as dudect.
            std::vector<uint64_t> sorted(time);
            std::sort(sorted.begin(), sorted.end());
            for (int k = 0; k < kPercentiles; ++k) {
                const double p = 1 - std::pow(0.5, 10.0 * (k + 1) / kPercentiles);
                limits.push_back(static_cast<double>(sorted[static_cast<size_t>(p * (kBatch - 1))]));
            }
            continue;
        }
        for (size_t i = 0; i < kBatch; ++i) {
            const double x = static_cast<double>(time[i]);
            // comparison c: class 0 is the zero message (c = 0) or the fixed
            // random one (c = 1); class 1 the fresh random messages.
            for (int c = 0; c < 2; ++c) {
                const int side = cls[i] == 1 ? 1 : cls[i] == 2 * c ? 0 : -1;
                if (side < 0) continue;
                all[c].add(side, x);
                for (int k = 0; k < kPercentiles; ++k)
                    if (x <= limits[k]) cropped[c][k].add(side, x);
            }
        }
    }
    Result r;
    for (int c = 0; c < 2; ++c) {
        double t = std::fabs(all[c].t());
        for (const Welch &w : cropped[c]) t = std::max(t, std::fabs(w.t()));
        if (c == 0 || t > r.t) {
            r.t = t;
            r.delta = all[c].mean[1] - all[c].mean[0];
            r.against = c == 0 ? "zero" : "fixed random";
        }
    }
    r.samples = static_cast<size_t>(all[0].n[0] + all[0].n[1] + all[1].n[0]);
    return r;
}

// A refused call would time nothing: the check stops.
void must(int rc) {
    if (rc != VAK_OK) {
        std::fprintf(stderr, "timing: a call failed: %s\n", vak_strerror(rc));
        std::exit(2);
    }
}

// The entry points, each on a message of `bytes` bytes.
std::vector<std::pair<std::string, Call>> entry_points(vak_algorithm alg, size_t bytes) {
    constexpr size_t kMaxCount = 9;  // lanes + 1 for 8 lanes
    static unsigned char digest[VAK_MAX_DIGEST_BYTES], many_digests[kMaxCount * VAK_MAX_DIGEST_BYTES];
    const size_t outlen = vak_digest_size(alg);
    std::vector<std::pair<std::string, Call>> v;
    v.emplace_back("vak_hash",
                   [=](const unsigned char *m) { must(vak_hash(alg, m, bytes, digest, outlen)); });
    v.emplace_back("vak_hash_bits", [=](const unsigned char *m) {
        must(vak_hash_bits(alg, m, 8 * bytes - 3, digest, outlen));
    });
    v.emplace_back("hasher", [=](const unsigned char *m) {
        vak_hasher h;
        must(vak_hasher_init(&h, alg));
        must(vak_hasher_update(&h, m, bytes / 3));
        must(vak_hasher_update(&h, m + bytes / 3, bytes - bytes / 3 - 1));
        must(vak_hasher_update_bits(&h, m + bytes - 1, 5));
        must(vak_hasher_final(&h, digest, outlen));
    });
    // The many-message calls: the message cut into count pieces of mixed
    // lengths (and, for _bits, bit lengths), one after the other; counts for
    // the few-message hand-off, a full set of lanes and more.
    const size_t lanes = vak_hash_many_lanes(alg);
    struct Pieces {
        std::vector<const void *> at;
        std::vector<size_t> nbytes;
        std::vector<uint64_t> nbits;
    };
    auto pieces = [=](const unsigned char *m, size_t count) {
        Pieces p;
        size_t used = 0;
        for (size_t i = 0; i < count; ++i) {
            const size_t share = bytes / count,
                         n = i + 1 == count ? bytes - used : share - (i % 3 < share ? i % 3 : 0);
            p.at.push_back(m + used);
            p.nbytes.push_back(n);
            p.nbits.push_back(n == 0 ? 0 : 8 * n - i % 8);
            used += n;
        }
        return p;
    };
    for (size_t count : std::set<size_t>{1, 2, lanes + 1})
        v.emplace_back("vak_hash_many(" + std::to_string(count) + ")", [=](const unsigned char *m) {
            const Pieces p = pieces(m, count);
            must(vak_hash_many(alg, count, p.at.data(), p.nbytes.data(), many_digests, outlen));
        });
    v.emplace_back("vak_hash_many_bits(" + std::to_string(lanes) + ")", [=](const unsigned char *m) {
        const Pieces p = pieces(m, lanes);
        must(vak_hash_many_bits(alg, lanes, p.at.data(), p.nbits.data(), many_digests, outlen));
    });
    v.emplace_back("vak_hasher_update_many(" + std::to_string(lanes + 1) + ")", [=](const unsigned char *m) {
        const size_t count = lanes + 1;
        const Pieces p = pieces(m, count);
        vak_hasher hashers[kMaxCount];
        vak_hasher *h[kMaxCount];
        for (size_t i = 0; i < count; ++i) {
            h[i] = &hashers[i];
            must(vak_hasher_init(h[i], alg));
        }
        must(vak_hasher_update_many(h, count, p.at.data(), p.nbytes.data()));
        must(vak_hasher_final_many(h, count, many_digests, outlen));
    });
    return v;
}

// Planted: extra work in proportion to the first message byte, about 40
// cycles on average for random messages and none for the fixed one.
[[gnu::noinline]] void planted(vak_algorithm alg, const unsigned char *m, size_t bytes) {
    static unsigned char digest[VAK_MAX_DIGEST_BYTES];
    must(vak_hash(alg, m, bytes, digest, vak_digest_size(alg)));
    uint64_t x = digest[0] | 1u;
    for (unsigned i = 0; i < (m[0] & 31u); ++i) x *= 0x9E3779B97F4A7C15ull;
    __asm__ __volatile__("" : : "r"(x));
}

}  // namespace

int main(int argc, char **argv) {
    bool longer = false, plant = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--long") {
            longer = true;
        } else if (a == "--plant") {
            plant = true;
        } else {
            std::fprintf(stderr, "usage: %s [--long | --plant]\n", argv[0]);
            return 2;
        }
    }
    // One core for the whole run: no migration between samples.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    sched_setaffinity(0, sizeof one, &one);

    std::mt19937_64 rng(std::random_device{}());
    // Three classes: 50,000 samples (500,000) in each comparison.
    const size_t samples = longer ? 750000 : 75000;

    if (plant) {
        const size_t bytes = 64;
        const Call call = [](const unsigned char *m) { planted(VAK1280_512, m, bytes); };
        Result r = measure(call, bytes, samples, rng);
        if (r.t > kThreshold) r = measure(call, bytes, samples, rng);  // as a real finding is confirmed
        const bool seen = r.t > kThreshold;
        std::printf("timing: plant (work by the first message byte): |t| = %.1f, %+.1f cycles: %s\n", r.t,
                    r.delta, seen ? "reported" : "NOT REPORTED");
        return seen ? 0 : 1;
    }

    std::vector<vak_algorithm> algs = {VAK1280_512, VAK1536_1024};
    std::vector<size_t> sizes = {64, 1000};
    if (longer) {
        algs = {VAK1280_512, VAK1280_768, VAK1280_1024, VAK1536_512, VAK1536_768, VAK1536_1024};
        sizes = {1, 64, 119, 1000, 4096};
    }
    int leaks = 0, cases = 0;
    double worst = 0;
    std::string paths, missing;
    for (size_t i = 0; const char *path = vak_implementation_name(i); ++i) {
        if (vak_implementation_available(path) != 1) {
            missing += std::string(missing.empty() ? "" : ",") + path;
            continue;
        }
        must(vak_select_implementation(path));
        paths += std::string(paths.empty() ? "" : ",") + path;
        for (vak_algorithm alg : algs)
            for (size_t bytes : sizes)
                for (const auto &[name, call] : entry_points(alg, bytes)) {
                    Result r = measure(call, bytes, samples, rng);
                    bool confirmed = false;
                    if (r.t > kThreshold) {
                        const Result again = measure(call, bytes, samples, rng);
                        std::printf("timing: %s %s %s %zu B: |t| = %.1f (%s against random), again %.1f\n",
                                    path, vak_algorithm_name(alg), name.c_str(), bytes, r.t, r.against,
                                    again.t);
                        confirmed = again.t > kThreshold;
                        r = again;
                    }
                    ++cases;
                    worst = std::max(worst, r.t);
                    if (confirmed) {
                        ++leaks;
                        std::printf(
                            "timing: LEAK %s %s %s %zu B: |t| = %.1f (%s against random), random - fixed = "
                            "%+.1f cycles\n",
                            path, vak_algorithm_name(alg), name.c_str(), bytes, r.t, r.against, r.delta);
                    } else if (longer) {
                        std::printf("timing: %s %s %s %zu B: |t| = %.1f over %zu samples\n", path,
                                    vak_algorithm_name(alg), name.c_str(), bytes, r.t, r.samples);
                    }
                }
    }
    must(vak_select_implementation("auto"));
    if (!missing.empty()) std::printf("timing: paths this processor cannot run: %s\n", missing.c_str());
    std::printf(
        "timing: %d cases on paths %s, %zu samples each, largest |t| %.1f (threshold %.0f), %d leaks\n",
        cases, paths.c_str(), samples, worst, kThreshold, leaks);
    return leaks == 0 ? 0 : 1;
}
