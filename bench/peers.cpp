// SPDX-License-Identifier: MIT OR Apache-2.0
#include "peers.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>

#if VAK_BENCH_HAVE_LIBB2
#include <blake2.h>
#endif

namespace vakbench {
namespace {

// OpenSSL: the algorithm is fetched once (no implicit fetch per call) and the
// context reinitialised for every message.
class EvpHasher final : public PeerHasher {
public:
    // Either call may yield null, so ok() has to be checked before hashing.
    explicit EvpHasher(const char *algorithm)
        : md_(EVP_MD_fetch(nullptr, algorithm, nullptr)), ctx_(EVP_MD_CTX_new()) {}
    ~EvpHasher() override {
        // Both free functions accept null, so an object that failed ok() is destroyed normally.
        EVP_MD_CTX_free(ctx_);
        EVP_MD_free(md_);
    }
    EvpHasher(const EvpHasher &) = delete;
    EvpHasher &operator=(const EvpHasher &) = delete;

    // The null tests come first because the size query needs a fetched algorithm.
    bool ok() const { return md_ != nullptr && ctx_ != nullptr && EVP_MD_get_size(md_) == 64; }

    bool hash(const unsigned char *data, std::size_t size, unsigned char *out) override {
        // A piece as long as the message gives a single update; for size 0 the loop never runs, so
        // the zero step does no harm.
        return hash_in_pieces(data, size, size, out);
    }

    // A non-empty message needs a non-zero piece, or the loop would not advance. With size 1000
    // and piece 400 the updates are 400, 400 and 200 bytes.
    bool hash_in_pieces(const unsigned char *data, std::size_t size, std::size_t piece,
                        unsigned char *out) override {
        unsigned int len = 0;
        bool ok = EVP_DigestInit_ex2(ctx_, md_, nullptr) == 1;
        for (std::size_t at = 0; ok && at < size; at += piece)
            ok = EVP_DigestUpdate(ctx_, data + at, std::min(piece, size - at)) == 1;
        return ok && EVP_DigestFinal_ex(ctx_, out, &len) == 1 && len == 64;
    }

private:
    EVP_MD *md_;
    EVP_MD_CTX *ctx_;
};

// The name is a template argument so that each algorithm gets its own plain function, which fits
// the captureless pointer Peer::make.
template <const char *Algorithm>
std::unique_ptr<PeerHasher> make_evp() {
    auto h = std::make_unique<EvpHasher>(Algorithm);
    if (!h->ok()) return nullptr;
    return h;
}

// Named arrays, since a string literal cannot be a template argument.
constexpr char kSha512[] = "SHA512";
constexpr char kSha3_512[] = "SHA3-512";
constexpr char kBlake2b512[] = "BLAKE2B-512";

#if VAK_BENCH_HAVE_LIBB2
class Libb2Hasher final : public PeerHasher {
public:
    bool hash(const unsigned char *data, std::size_t size, unsigned char *out) override {
        // The null key with key length 0 selects unkeyed hashing.
        return blake2b(out, data, nullptr, 64, size, 0) == 0;
    }

    bool hash_in_pieces(const unsigned char *data, std::size_t size, std::size_t piece,
                        unsigned char *out) override {
        blake2b_state s;
        bool ok = blake2b_init(&s, 64) == 0;
        // Same splitting as in EvpHasher, so both peers see equal update sizes.
        for (std::size_t at = 0; ok && at < size; at += piece)
            ok = blake2b_update(&s, data + at, std::min(piece, size - at)) == 0;
        return ok && blake2b_final(&s, out, 64) == 0;
    }
};
std::unique_ptr<PeerHasher> make_libb2() { return std::make_unique<Libb2Hasher>(); }
#endif

}  // namespace

std::vector<Peer> available_peers() {
    std::vector<Peer> all = {
        {"openssl-sha512", make_evp<kSha512>},
        {"openssl-sha3-512", make_evp<kSha3_512>},
        {"openssl-blake2b512", make_evp<kBlake2b512>},
#if VAK_BENCH_HAVE_LIBB2
        {"libb2-blake2b512", make_libb2},
#endif
    };
    std::vector<Peer> out;
    // Builds a trial hasher and drops it at once; only the factory is kept, and users make their
    // own.
    for (Peer &p : all)
        if (p.make() != nullptr) out.push_back(std::move(p));
    return out;
}

std::string peer_versions() {
    std::string v = OpenSSL_version(OPENSSL_VERSION);
#if VAK_BENCH_HAVE_LIBB2
    v += "; libb2 " VAK_BENCH_LIBB2_VERSION;
#endif
    return v;
}

}  // namespace vakbench
