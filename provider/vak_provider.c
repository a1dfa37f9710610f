/* SPDX-License-Identifier: MIT OR Apache-2.0 */
/*
 * The Vak hash as an OpenSSL 3 provider: the algorithms of libvak as
 * digests (EVP_MD_fetch, EVP_Digest*, `openssl dgst`, and whatever asks
 * OpenSSL for a digest by name), named as vaksum names them, "VAK1280-512"
 * ... "VAK1536-1024" (OpenSSL compares names without regard to case), with
 * the property "provider=vak".  The two 512-bit digests are always offered,
 * the four longer ones when the configuration asks for them (long_digests
 * below).
 *
 * The module is loaded by libcrypto and talks to it only through the
 * dispatch tables below: it links libvak statically and needs nothing at run
 * time but the C library.  Its one export is OSSL_provider_init.
 *
 * A digest context is a libvak hasher and its algorithm, allocated by the C
 * library (the core gives a provider no allocator of its own) and wiped
 * before it is freed; copying the context forks the hash.  Every step is
 * libvak's, which branches and indexes on lengths only.  Whole bytes only:
 * messages of any number of bits are libvak's vak_hasher_update_bits.
 */
#include <stdlib.h>
#include <string.h>

#include <openssl/core.h>
#include <openssl/core_dispatch.h>
#include <openssl/core_names.h>
#include <openssl/params.h>

#include <vak/hash.h>

typedef struct vak_provider_digest {
    vak_hasher hasher;
    vak_algorithm algorithm;
} vak_provider_digest;

/* ---- Parameters, written without libcrypto's helpers. ---- */

/* An unsigned value into an integer parameter of 4 or 8 bytes; with no
   buffer, the size it needs. */
static int set_unsigned(OSSL_PARAM *p, size_t value) {
    if (p->data_type != OSSL_PARAM_UNSIGNED_INTEGER && p->data_type != OSSL_PARAM_INTEGER) return 0;
    if (p->data == NULL) {
        p->return_size = sizeof(size_t);
        return 1;
    }
    if (p->data_size == sizeof(uint32_t) && value <= 0x7fffffffu) {
        uint32_t v = (uint32_t)value;
        memcpy(p->data, &v, sizeof v);
    } else if (p->data_size == sizeof(uint64_t) && value <= 0x7fffffffffffffffu) {
        uint64_t v = (uint64_t)value;
        memcpy(p->data, &v, sizeof v);
    } else {
        return 0;
    }
    p->return_size = p->data_size;
    return 1;
}

static int set_string(OSSL_PARAM *p, const char *value) {
    if (p->data_type != OSSL_PARAM_UTF8_PTR) return 0;
    if (p->data != NULL) *(const char **)p->data = value;
    p->return_size = strlen(value);
    return 1;
}

/* Answers every parameter named in params that it knows; 0 when one of
   them cannot take its value.  Unknown names are left alone. */
static int get_digest_params(OSSL_PARAM params[], vak_algorithm algorithm) {
    for (OSSL_PARAM *p = params; p != NULL && p->key != NULL; ++p) {
        if (strcmp(p->key, OSSL_DIGEST_PARAM_SIZE) == 0) {
            if (!set_unsigned(p, vak_digest_size(algorithm))) return 0;
        } else if (strcmp(p->key, OSSL_DIGEST_PARAM_BLOCK_SIZE) == 0) {
            if (!set_unsigned(p, vak_block_size(algorithm))) return 0;
        }
    }
    return 1;
}

static const OSSL_PARAM digest_param_table[] = {
    OSSL_PARAM_size_t(OSSL_DIGEST_PARAM_SIZE, NULL),
    OSSL_PARAM_size_t(OSSL_DIGEST_PARAM_BLOCK_SIZE, NULL),
    OSSL_PARAM_END,
};

static const OSSL_PARAM *gettable_digest_params(void *provctx) {
    (void)provctx;
    return digest_param_table;
}

/* ---- The digest operation, shared by the six algorithms. ---- */

static void *new_digest(vak_algorithm algorithm) {
    vak_provider_digest *ctx = calloc(1, sizeof *ctx);
    if (ctx != NULL) ctx->algorithm = algorithm;
    return ctx;
}

static int digest_init(void *dctx, const OSSL_PARAM params[]) {
    vak_provider_digest *ctx = dctx;
    (void)params; /* none are settable */
    return vak_hasher_init(&ctx->hasher, ctx->algorithm) == VAK_OK;
}

static int digest_update(void *dctx, const unsigned char *in, size_t inl) {
    vak_provider_digest *ctx = dctx;
    return vak_hasher_update(&ctx->hasher, in, inl) == VAK_OK;
}

/* Refuses an output smaller than the digest, writing nothing and leaving
   the hash as it was. */
static int digest_final(void *dctx, unsigned char *out, size_t *outl, size_t outsz) {
    vak_provider_digest *ctx = dctx;
    size_t size = vak_digest_size(ctx->algorithm);
    if (outsz < size) return 0;
    if (vak_hasher_final(&ctx->hasher, out, size) != VAK_OK) return 0;
    *outl = size;
    return 1;
}

static void *digest_dup(void *dctx) {
    vak_provider_digest *copy = malloc(sizeof *copy);
    if (copy != NULL) memcpy(copy, dctx, sizeof *copy);
    return copy;
}

static void digest_free(void *dctx) {
    vak_provider_digest *ctx = dctx;
    if (ctx == NULL) return;
    vak_hasher_wipe(&ctx->hasher);
    free(ctx);
}

/* One dispatch table per algorithm: only the constructor and the
   algorithm's parameters differ. */
#define VAK_PROVIDER_DIGEST(id)                                                               \
    static void *new_##id(void *provctx) {                                                    \
        (void)provctx;                                                                        \
        return new_digest(id);                                                                \
    }                                                                                         \
    static int get_params_##id(OSSL_PARAM params[]) { return get_digest_params(params, id); } \
    static const OSSL_DISPATCH dispatch_##id[] = {                                            \
        {OSSL_FUNC_DIGEST_NEWCTX, (void (*)(void))new_##id},                                  \
        {OSSL_FUNC_DIGEST_INIT, (void (*)(void))digest_init},                                 \
        {OSSL_FUNC_DIGEST_UPDATE, (void (*)(void))digest_update},                             \
        {OSSL_FUNC_DIGEST_FINAL, (void (*)(void))digest_final},                               \
        {OSSL_FUNC_DIGEST_DUPCTX, (void (*)(void))digest_dup},                                \
        {OSSL_FUNC_DIGEST_FREECTX, (void (*)(void))digest_free},                              \
        {OSSL_FUNC_DIGEST_GET_PARAMS, (void (*)(void))get_params_##id},                       \
        {OSSL_FUNC_DIGEST_GETTABLE_PARAMS, (void (*)(void))gettable_digest_params},           \
        {0, NULL},                                                                            \
    };

VAK_PROVIDER_DIGEST(VAK1280_512)
VAK_PROVIDER_DIGEST(VAK1280_768)
VAK_PROVIDER_DIGEST(VAK1280_1024)
VAK_PROVIDER_DIGEST(VAK1536_512)
VAK_PROVIDER_DIGEST(VAK1536_768)
VAK_PROVIDER_DIGEST(VAK1536_1024)

#define VAK_PROVIDER_ROW(id, name, width, bits) \
    { name, "provider=vak", dispatch_##id, "Vak hash, " width "-bit state, " bits "-bit digest" }

/* The digests libcrypto and its callers can take whole: 64 bytes at most
   (EVP_MAX_MD_SIZE).  OpenSSL's HMAC and Python's hashlib, among others,
   finish a digest into a buffer of that size, which a 768- or 1024-bit
   digest would overrun; those are offered only on request. */
static const OSSL_ALGORITHM short_digests[] = {
    VAK_PROVIDER_ROW(VAK1280_512, "VAK1280-512", "1280", "512"),
    VAK_PROVIDER_ROW(VAK1536_512, "VAK1536-512", "1536", "512"),
    {NULL, NULL, NULL, NULL},
};

static const OSSL_ALGORITHM all_digests[] = {
    VAK_PROVIDER_ROW(VAK1280_512, "VAK1280-512", "1280", "512"),
    VAK_PROVIDER_ROW(VAK1280_768, "VAK1280-768", "1280", "768"),
    VAK_PROVIDER_ROW(VAK1280_1024, "VAK1280-1024", "1280", "1024"),
    VAK_PROVIDER_ROW(VAK1536_512, "VAK1536-512", "1536", "512"),
    VAK_PROVIDER_ROW(VAK1536_768, "VAK1536-768", "1536", "768"),
    VAK_PROVIDER_ROW(VAK1536_1024, "VAK1536-1024", "1536", "1024"),
    {NULL, NULL, NULL, NULL},
};

/* ---- The provider. ---- */

/* The provider context: the digests this instance offers, chosen when it
   is loaded.  Two constant instances, nothing allocated. */
typedef struct vak_provider {
    const OSSL_ALGORITHM *digests;
} vak_provider;

static const vak_provider with_short_digests = {short_digests};
static const vak_provider with_all_digests = {all_digests};

static const OSSL_ALGORITHM *query_operation(void *provctx, int operation_id, int *no_cache) {
    const vak_provider *provider = provctx;
    *no_cache = 0;
    return operation_id == OSSL_OP_DIGEST ? provider->digests : NULL;
}

static const OSSL_PARAM provider_param_table[] = {
    OSSL_PARAM_utf8_ptr(OSSL_PROV_PARAM_NAME, NULL, 0),
    OSSL_PARAM_utf8_ptr(OSSL_PROV_PARAM_VERSION, NULL, 0),
    OSSL_PARAM_utf8_ptr(OSSL_PROV_PARAM_BUILDINFO, NULL, 0),
    OSSL_PARAM_uint(OSSL_PROV_PARAM_STATUS, NULL),
    OSSL_PARAM_END,
};

static const OSSL_PARAM *gettable_provider_params(void *provctx) {
    (void)provctx;
    return provider_param_table;
}

static int get_provider_params(void *provctx, OSSL_PARAM params[]) {
    (void)provctx;
    for (OSSL_PARAM *p = params; p != NULL && p->key != NULL; ++p) {
        int ok = 1;
        if (strcmp(p->key, OSSL_PROV_PARAM_NAME) == 0)
            ok = set_string(p, "Vak hash provider");
        else if (strcmp(p->key, OSSL_PROV_PARAM_VERSION) == 0)
            ok = set_string(p, vak_version());
        else if (strcmp(p->key, OSSL_PROV_PARAM_BUILDINFO) == 0)
            ok = set_string(p, "libvak");
        else if (strcmp(p->key, OSSL_PROV_PARAM_STATUS) == 0)
            ok = set_unsigned(p, 1);
        if (!ok) return 0;
    }
    return 1;
}

/* Nothing to release: the provider context is a constant. */
static void teardown(void *provctx) { (void)provctx; }

static const OSSL_DISPATCH provider_dispatch[] = {
    {OSSL_FUNC_PROVIDER_TEARDOWN, (void (*)(void))teardown},
    {OSSL_FUNC_PROVIDER_GETTABLE_PARAMS, (void (*)(void))gettable_provider_params},
    {OSSL_FUNC_PROVIDER_GET_PARAMS, (void (*)(void))get_provider_params},
    {OSSL_FUNC_PROVIDER_QUERY_OPERATION, (void (*)(void))query_operation},
    {0, NULL},
};

/* The configuration's long_digests ("yes" or "no", "no" when absent, as
   when the provider is loaded from the command line) chooses the digests
   offered.  Any other value fails the load. */
static int choose_digests(const OSSL_CORE_HANDLE *handle, const OSSL_DISPATCH *in,
                          const vak_provider **provider) {
    OSSL_FUNC_core_get_params_fn *core_get_params = NULL;
    for (; in != NULL && in->function_id != 0; ++in)
        if (in->function_id == OSSL_FUNC_CORE_GET_PARAMS) core_get_params = OSSL_FUNC_core_get_params(in);
    *provider = &with_short_digests;
    if (core_get_params == NULL) return 1;
    const char *value = NULL;
    OSSL_PARAM params[] = {
        OSSL_PARAM_utf8_ptr("long_digests", (char **)&value, 0),
        OSSL_PARAM_END,
    };
    if (!core_get_params(handle, params) || value == NULL || strcmp(value, "no") == 0) return 1;
    if (strcmp(value, "yes") != 0) return 0;
    *provider = &with_all_digests;
    return 1;
}

__attribute__((visibility("default"))) int OSSL_provider_init(const OSSL_CORE_HANDLE *handle,
                                                              const OSSL_DISPATCH *in,
                                                              const OSSL_DISPATCH **out, void **provctx) {
    const vak_provider *provider;
    if (!choose_digests(handle, in, &provider)) return 0;
    *out = provider_dispatch;
    *provctx = (void *)provider;
    return 1;
}
