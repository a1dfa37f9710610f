// SPDX-License-Identifier: MIT OR Apache-2.0
// The OpenSSL provider through libcrypto (EVP_MD_fetch, EVP_Digest*,
// EVP_MD_CTX_copy_ex) and through its own dispatch table, each digest
// compared with libvak's vak_hash.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <unistd.h>
#include <openssl/core_dispatch.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/provider.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "labels.hpp"
#include "vak/hash.h"

VAK_TEST_LABELS("fast sanitizer-safe");

namespace {

using Bytes = std::vector<unsigned char>;

constexpr vak_algorithm kAlgorithms[] = {VAK1280_512, VAK1280_768, VAK1280_1024,
                                         VAK1536_512, VAK1536_768, VAK1536_1024};

Bytes message(std::size_t n, unsigned seed = 1) {
    Bytes m(n);
    unsigned x = seed * 2654435761u;
    for (auto &b : m) {
        x = x * 1103515245u + 12345u;
        b = static_cast<unsigned char>(x >> 23);
    }
    return m;
}

Bytes libvak_digest(vak_algorithm alg, const Bytes &m) {
    Bytes out(vak_digest_size(alg));
    EXPECT_EQ(vak_hash(alg, m.data(), m.size(), out.data(), out.size()), VAK_OK);
    return out;
}

std::string upper(std::string s) {
    for (char &c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// A library context of its own with the provider of the build tree loaded
// by a configuration file that asks for every digest, as a user writes it.
class ProviderEvp : public ::testing::TestWithParam<vak_algorithm> {
protected:
    static void SetUpTestSuite() {
        char path[] = "/tmp/vak-provider-test.XXXXXX";
        const int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        const std::string config =
            "openssl_conf = init\n[init]\nproviders = providers\n"
            "[providers]\nvak = vak\n"
            "[vak]\nmodule = " VAK_PROVIDER_MODULE "\nactivate = 1\nlong_digests = yes\n";
        ASSERT_EQ(write(fd, config.data(), config.size()), static_cast<ssize_t>(config.size()));
        close(fd);
        libctx_ = OSSL_LIB_CTX_new();
        ASSERT_NE(libctx_, nullptr);
        const int loaded = OSSL_LIB_CTX_load_config(libctx_, path);
        unlink(path);
        ASSERT_EQ(loaded, 1);
        ASSERT_EQ(OSSL_PROVIDER_available(libctx_, "vak"), 1);
    }
    static void TearDownTestSuite() { OSSL_LIB_CTX_free(libctx_); }
    vak_algorithm alg() const { return GetParam(); }
    EVP_MD *fetch(const std::string &name) { return EVP_MD_fetch(libctx_, name.c_str(), nullptr); }

    static OSSL_LIB_CTX *libctx_;
};
OSSL_LIB_CTX *ProviderEvp::libctx_ = nullptr;

// Digest through EVP_DigestInit_ex / Update in pieces of `piece` bytes / Final_ex.
Bytes evp_digest(EVP_MD *md, const Bytes &m, std::size_t piece) {
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    Bytes out(static_cast<std::size_t>(EVP_MD_get_size(md)));
    unsigned int len = 0;
    EXPECT_EQ(EVP_DigestInit_ex(ctx, md, nullptr), 1);
    for (std::size_t at = 0; at < m.size(); at += piece)
        EXPECT_EQ(EVP_DigestUpdate(ctx, m.data() + at, std::min(piece, m.size() - at)), 1);
    EXPECT_EQ(EVP_DigestFinal_ex(ctx, out.data(), &len), 1);
    EXPECT_EQ(len, out.size());
    EVP_MD_CTX_free(ctx);
    return out;
}

// Every spelling of the name, sizes as libvak gives them, and the digest of
// messages around the block size fed whole, in bytes and in odd pieces.
TEST_P(ProviderEvp, DigestsEqualLibvaks) {
    const std::string lower = vak_algorithm_name(alg());
    std::string mixed = lower;
    mixed[0] = 'V';
    mixed[2] = 'K';
    const std::size_t block = vak_block_size(alg());
    for (const std::string &name : {lower, upper(lower), mixed}) {
        EVP_MD *md = fetch(name);
        ASSERT_NE(md, nullptr) << name;
        EXPECT_EQ(std::string(OSSL_PROVIDER_get0_name(EVP_MD_get0_provider(md))), "vak");
        EXPECT_EQ(static_cast<std::size_t>(EVP_MD_get_size(md)), vak_digest_size(alg())) << name;
        EXPECT_EQ(static_cast<std::size_t>(EVP_MD_get_block_size(md)), block) << name;
        for (std::size_t n : {std::size_t{0}, std::size_t{1}, block - 1, block, block + 1, 3 * block + 5,
                              std::size_t{1000}}) {
            const Bytes m = message(n, static_cast<unsigned>(n));
            const Bytes want = libvak_digest(alg(), m);
            for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::max<std::size_t>(n, 1)})
                EXPECT_EQ(evp_digest(md, m, piece), want)
                    << name << ", " << n << " bytes in pieces of " << piece;
        }
        EVP_MD_free(md);
    }
}

// A copy taken mid-stream forks the hash: both continue on their own, and the
// copy outlives the context it was copied from.
TEST_P(ProviderEvp, CopyMidStreamForks) {
    EVP_MD *md = fetch(vak_algorithm_name(alg()));
    ASSERT_NE(md, nullptr);
    const Bytes head = message(vak_block_size(alg()) + 3, 11), tail1 = message(40, 12),
                tail2 = message(200, 13);
    EVP_MD_CTX *a = EVP_MD_CTX_new(), *b = EVP_MD_CTX_new();
    ASSERT_EQ(EVP_DigestInit_ex(a, md, nullptr), 1);
    ASSERT_EQ(EVP_DigestUpdate(a, head.data(), head.size()), 1);
    ASSERT_EQ(EVP_MD_CTX_copy_ex(b, a), 1);
    ASSERT_EQ(EVP_DigestUpdate(a, tail1.data(), tail1.size()), 1);
    ASSERT_EQ(EVP_DigestUpdate(b, tail2.data(), tail2.size()), 1);
    Bytes da(vak_digest_size(alg())), db(da.size());
    ASSERT_EQ(EVP_DigestFinal_ex(a, da.data(), nullptr), 1);
    EVP_MD_CTX_free(a);
    ASSERT_EQ(EVP_DigestFinal_ex(b, db.data(), nullptr), 1);
    EVP_MD_CTX_free(b);
    Bytes m1 = head, m2 = head;
    m1.insert(m1.end(), tail1.begin(), tail1.end());
    m2.insert(m2.end(), tail2.begin(), tail2.end());
    EXPECT_EQ(da, libvak_digest(alg(), m1));
    EXPECT_EQ(db, libvak_digest(alg(), m2));
    EVP_MD_free(md);
}

INSTANTIATE_TEST_SUITE_P(, ProviderEvp, ::testing::ValuesIn(kAlgorithms), [](const auto &info) {
    std::string n = vak_algorithm_name(info.param);
    std::replace(n.begin(), n.end(), '-', '_');
    return n;
});

// Loaded by name from a directory, with no configuration: the 512-bit
// digests only.  Names of no Vak algorithm are not found, in the provider or
// beside it.
TEST(ProviderNames, LoadedByNameOffersTheShortDigests) {
    OSSL_LIB_CTX *libctx = OSSL_LIB_CTX_new();
    ASSERT_EQ(OSSL_PROVIDER_set_default_search_path(libctx, VAK_PROVIDER_DIR), 1);
    OSSL_PROVIDER *vak = OSSL_PROVIDER_load(libctx, "vak");
    ASSERT_NE(vak, nullptr);
    for (vak_algorithm alg : kAlgorithms) {
        EVP_MD *md = EVP_MD_fetch(libctx, vak_algorithm_name(alg), nullptr);
        EXPECT_EQ(md != nullptr, vak_digest_size(alg) <= 64) << vak_algorithm_name(alg);
        if (md != nullptr) EXPECT_EQ(evp_digest(md, message(100), 9), libvak_digest(alg, message(100)));
        EVP_MD_free(md);
    }
    for (const char *name :
         {"vak1280-256", "vak1280", "vak-512", "vak1280-5120", "vak1024-512", "vak1536-512x", "vak"}) {
        EVP_MD *md = EVP_MD_fetch(libctx, name, nullptr);
        EXPECT_EQ(md, nullptr) << name;
        EVP_MD_free(md);
    }
    // Another provider's property finds none of ours.
    EVP_MD *md = EVP_MD_fetch(libctx, "vak1280-512", "provider=default");
    EXPECT_EQ(md, nullptr);
    EVP_MD_free(md);
    // The provider's own parameters.
    const char *version = nullptr;
    OSSL_PARAM params[] = {OSSL_PARAM_utf8_ptr(OSSL_PROV_PARAM_VERSION, &version, 0), OSSL_PARAM_END};
    ASSERT_EQ(OSSL_PROVIDER_get_params(vak, params), 1);
    ASSERT_NE(version, nullptr);
    EXPECT_STREQ(version, vak_version());
    OSSL_PROVIDER_unload(vak);
    OSSL_LIB_CTX_free(libctx);
}

// The module's dispatch table, called as libcrypto calls it: what EVP cannot
// reach (an output smaller than the digest, calls after the final, the
// parameter types) is checked here.
//
// The core's parameters, as the configuration gives them: long_digests is
// the value `configured` points to, absent when it is null.
const char *configured = nullptr;

int core_get_params(const OSSL_CORE_HANDLE *, OSSL_PARAM params[]) {
    for (OSSL_PARAM *p = params; p->key != nullptr; ++p)
        if (std::strcmp(p->key, "long_digests") == 0 && configured != nullptr) {
            EXPECT_EQ(p->data_type, unsigned{OSSL_PARAM_UTF8_PTR});
            *static_cast<const char **>(p->data) = configured;
        }
    return 1;
}

const OSSL_DISPATCH core[] = {{OSSL_FUNC_CORE_GET_PARAMS, reinterpret_cast<void (*)(void)>(core_get_params)},
                              {0, nullptr}};

class ProviderDispatch : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = dlopen(VAK_PROVIDER_MODULE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module_, nullptr) << dlerror();
        init_ = reinterpret_cast<OSSL_provider_init_fn *>(dlsym(module_, "OSSL_provider_init"));
        ASSERT_NE(init_, nullptr);
        configured = "yes";
        const OSSL_DISPATCH *out = nullptr;
        ASSERT_EQ(init_(nullptr, core, &out, &provctx_), 1);
        auto query = OSSL_FUNC_provider_query_operation(find(out, OSSL_FUNC_PROVIDER_QUERY_OPERATION));
        int no_cache = -1;
        EXPECT_EQ(query(provctx_, OSSL_OP_CIPHER, &no_cache), nullptr);
        digests_ = query(provctx_, OSSL_OP_DIGEST, &no_cache);
        ASSERT_NE(digests_, nullptr);
    }
    void TearDown() override {
        if (module_ != nullptr) dlclose(module_);
    }
    static const OSSL_DISPATCH *find(const OSSL_DISPATCH *table, int id) {
        for (; table->function_id != 0; ++table)
            if (table->function_id == id) return table;
        ADD_FAILURE() << "no function " << id;
        static const OSSL_DISPATCH null{0, nullptr};
        return &null;
    }

    void *module_ = nullptr;
    OSSL_provider_init_fn *init_ = nullptr;
    void *provctx_ = nullptr;
    const OSSL_ALGORITHM *digests_ = nullptr;
};

// The digests offered for each value of long_digests, in libvak's order and
// named as libvak names them; a value of neither kind fails the load.
TEST_F(ProviderDispatch, LongDigestsChooseTheAlgorithms) {
    std::vector<std::string> all, short_ones;
    for (vak_algorithm alg : kAlgorithms) {
        all.push_back(upper(vak_algorithm_name(alg)));
        if (vak_digest_size(alg) <= 64) short_ones.push_back(all.back());
    }
    const struct {
        const char *value;
        int loads;
        std::vector<std::string> names;
    } cases[] = {{nullptr, 1, short_ones}, {"no", 1, short_ones}, {"yes", 1, all},
                 {"maybe", 0, {}},         {"YES ", 0, {}},       {"", 0, {}}};
    for (const auto &c : cases) {
        const std::string label = c.value == nullptr ? "(absent)" : c.value;
        configured = c.value;
        const OSSL_DISPATCH *out = nullptr;
        void *provctx = nullptr;
        ASSERT_EQ(init_(nullptr, core, &out, &provctx), c.loads) << label;
        if (!c.loads) continue;
        auto query = OSSL_FUNC_provider_query_operation(find(out, OSSL_FUNC_PROVIDER_QUERY_OPERATION));
        int no_cache = -1;
        std::vector<std::string> names;
        for (const OSSL_ALGORITHM *a = query(provctx, OSSL_OP_DIGEST, &no_cache); a->algorithm_names; ++a) {
            names.push_back(a->algorithm_names);
            EXPECT_STREQ(a->property_definition, "provider=vak");
        }
        EXPECT_EQ(names, c.names) << label;
    }
    // With no core functions at all (no configuration to read).
    static const OSSL_DISPATCH none[] = {{0, nullptr}};
    const OSSL_DISPATCH *out = nullptr;
    void *provctx = nullptr;
    ASSERT_EQ(init_(nullptr, none, &out, &provctx), 1);
    int no_cache = -1;
    const OSSL_ALGORITHM *a = OSSL_FUNC_provider_query_operation(
        find(out, OSSL_FUNC_PROVIDER_QUERY_OPERATION))(provctx, OSSL_OP_DIGEST, &no_cache);
    EXPECT_STREQ(a[0].algorithm_names, "VAK1280-512");
    EXPECT_STREQ(a[1].algorithm_names, "VAK1536-512");
    EXPECT_EQ(a[2].algorithm_names, nullptr);
}

// An output smaller than the digest is refused with nothing written and the
// hash intact; a finished hash refuses more input and a second final.
TEST_F(ProviderDispatch, RefusalsLeaveOutputAndHashAlone) {
    const Bytes abc = {'a', 'b', 'c'};
    for (std::size_t i = 0; digests_[i].algorithm_names != nullptr; ++i) {
        const vak_algorithm alg = kAlgorithms[i];
        const OSSL_DISPATCH *d = digests_[i].implementation;
        auto newctx = OSSL_FUNC_digest_newctx(find(d, OSSL_FUNC_DIGEST_NEWCTX));
        auto init = OSSL_FUNC_digest_init(find(d, OSSL_FUNC_DIGEST_INIT));
        auto update = OSSL_FUNC_digest_update(find(d, OSSL_FUNC_DIGEST_UPDATE));
        auto final = OSSL_FUNC_digest_final(find(d, OSSL_FUNC_DIGEST_FINAL));
        auto freectx = OSSL_FUNC_digest_freectx(find(d, OSSL_FUNC_DIGEST_FREECTX));
        const std::size_t size = vak_digest_size(alg);
        void *ctx = newctx(provctx_);
        ASSERT_NE(ctx, nullptr);
        ASSERT_EQ(init(ctx, nullptr), 1);
        ASSERT_EQ(update(ctx, abc.data(), abc.size()), 1);
        Bytes out(size + 1, 0xa5);
        std::size_t outl = 12345;
        for (std::size_t small : {std::size_t{0}, std::size_t{32}, size - 1}) {
            EXPECT_EQ(final(ctx, out.data(), &outl, small), 0) << digests_[i].algorithm_names << " " << small;
            EXPECT_EQ(out, Bytes(size + 1, 0xa5));
            EXPECT_EQ(outl, 12345u);
        }
        ASSERT_EQ(final(ctx, out.data(), &outl, size + 1), 1);
        EXPECT_EQ(outl, size);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(size)), libvak_digest(alg, abc));
        EXPECT_EQ(out[size], 0xa5);  // nothing past the digest
        EXPECT_EQ(update(ctx, abc.data(), abc.size()), 0);
        EXPECT_EQ(final(ctx, out.data(), &outl, size), 0);
        ASSERT_EQ(init(ctx, nullptr), 1);  // a new hash in the same context
        ASSERT_EQ(final(ctx, out.data(), &outl, size), 1);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(size)), libvak_digest(alg, {}));
        freectx(ctx);
        freectx(nullptr);
    }
}

// Sizes through the algorithm's parameters in each integer width libcrypto
// passes; a parameter of another type is refused; unknown keys are left alone.
TEST_F(ProviderDispatch, DigestParameters) {
    for (std::size_t i = 0; digests_[i].algorithm_names != nullptr; ++i) {
        const vak_algorithm alg = kAlgorithms[i];
        auto get = OSSL_FUNC_digest_get_params(find(digests_[i].implementation, OSSL_FUNC_DIGEST_GET_PARAMS));
        std::size_t size = 0;
        unsigned int block = 0;
        int unknown = -7;
        OSSL_PARAM params[] = {OSSL_PARAM_size_t(OSSL_DIGEST_PARAM_SIZE, &size),
                               OSSL_PARAM_uint(OSSL_DIGEST_PARAM_BLOCK_SIZE, &block),
                               OSSL_PARAM_int("no-such-parameter", &unknown), OSSL_PARAM_END};
        ASSERT_EQ(get(params), 1);
        EXPECT_EQ(size, vak_digest_size(alg));
        EXPECT_EQ(block, vak_block_size(alg));
        EXPECT_EQ(unknown, -7);
        EXPECT_EQ(get(nullptr), 1);
        char text[16] = "";
        OSSL_PARAM wrong[] = {OSSL_PARAM_utf8_string(OSSL_DIGEST_PARAM_SIZE, text, sizeof text),
                              OSSL_PARAM_END};
        EXPECT_EQ(get(wrong), 0);
        unsigned char narrow = 0;
        OSSL_PARAM small[] = {OSSL_PARAM_DEFN(OSSL_DIGEST_PARAM_SIZE, OSSL_PARAM_UNSIGNED_INTEGER, &narrow,
                                              1),
                              OSSL_PARAM_END};
        EXPECT_EQ(get(small), 0);
        EXPECT_EQ(narrow, 0);
    }
}

}  // namespace
