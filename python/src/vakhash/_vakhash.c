/* SPDX-License-Identifier: MIT OR Apache-2.0 */
/*
 * vakhash._vakhash: the Vak hash over libvak, with the object interface of
 * hashlib's hashes.
 *
 * A Hash object owns one vak_hasher.  digest() and copy() work on a copy of
 * it, so the object stays open for more data.  Updates of GIL_RELEASE_BYTES
 * bytes or more run with the GIL released; from the first such update on, the
 * object has a lock that every operation on its hasher takes, so one object
 * fed from several threads is never corrupted (the order of concurrent
 * updates is the callers' affair).  update_many gives every object it is
 * passed a lock and holds them all for its call.  Smaller updates on an
 * object that never saw a large one or update_many keep the GIL and need no
 * lock.
 *
 * The module is initialised in phases (a Py_mod_exec slot) and keeps its Hash
 * type, a heap type made from a PyType_Spec, in its own state: each interpreter that
 * imports it gets a module and a type of its own.  libvak keeps no state
 * besides its choice of code path, so the module may run in sub-interpreters,
 * those with a GIL of their own included.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <pythread.h>
#include <string.h>

#include <vak/hash.h>

/* Same threshold as hashlib. */
#define GIL_RELEASE_BYTES 2048

typedef struct {
    PyObject_HEAD vak_hasher hasher;
    vak_algorithm algorithm;
    PyThread_type_lock lock; /* NULL until the first large update */
} HashObject;

/* What the module keeps per interpreter. */
typedef struct {
    PyTypeObject *hash_type;
    PyObject *unsupported_error; /* UnsupportedImplementationError */
} ModuleState;

static ModuleState *module_state(PyObject *module) { return (ModuleState *)PyModule_GetState(module); }

/* The six algorithms in the order of vak_algorithm. */
static const vak_algorithm ALGORITHMS[] = {VAK1280_512, VAK1280_768, VAK1280_1024,
                                           VAK1536_512, VAK1536_768, VAK1536_1024};
#define ALGORITHM_COUNT (sizeof ALGORITHMS / sizeof ALGORITHMS[0])

/* Clears memory that held state or message bytes; the store is not dropped. */
static void wipe(void *p, size_t n) {
    memset(p, 0, n);
    __asm__ __volatile__("" : : "r"(p) : "memory");
}

/* Raises the exception for a failed libvak call; returns NULL. */
static PyObject *raise_vak_error(int code) {
    if (code == VAK_E_STATE)
        PyErr_SetString(PyExc_ValueError, "the message already ends inside a byte: no more data may follow");
    else if (code == VAK_E_OVERLAP)
        PyErr_SetString(PyExc_ValueError, "the same hash object is given twice");
    else
        PyErr_Format(PyExc_RuntimeError, "libvak: %s", vak_strerror(code));
    return NULL;
}

/* None for VAK_OK, else NULL with the exception for the libvak result. */
static PyObject *none_or_error(int code) {
    if (code != VAK_OK) return raise_vak_error(code);
    Py_RETURN_NONE;
}

/* The algorithm of a name as libvak spells it ("vak1280-512", any letter case,
 * '-' or '_'); -1 with ValueError (or TypeError for a non-str) when unknown. */
static int algorithm_from_object(PyObject *name, vak_algorithm *alg) {
    if (!PyUnicode_Check(name)) {
        PyErr_Format(PyExc_TypeError, "algorithm name must be str, not %.100s", Py_TYPE(name)->tp_name);
        return -1;
    }
    Py_ssize_t len;
    const char *utf8 = PyUnicode_AsUTF8AndSize(name, &len);
    if (utf8 == NULL) return -1;
    if (strlen(utf8) == (size_t)len && vak_algorithm_from_name(utf8, alg) == VAK_OK) return 0;
    PyErr_Format(PyExc_ValueError, "unsupported hash type %R", name);
    return -1;
}

/* A contiguous view of data for hashing; str is refused as hashlib does. */
static int get_data_view(PyObject *data, Py_buffer *view) {
    if (PyUnicode_Check(data)) {
        PyErr_SetString(PyExc_TypeError, "Strings must be encoded before hashing");
        return -1;
    }
    if (!PyObject_CheckBuffer(data)) {
        PyErr_Format(PyExc_TypeError, "object supporting the buffer API required, not %.100s",
                     Py_TYPE(data)->tp_name);
        return -1;
    }
    return PyObject_GetBuffer(data, view, PyBUF_SIMPLE);
}

/* Takes the object's lock, if it has one, letting other threads run while it
 * waits. */
static void lock_hasher(HashObject *self) {
    if (self->lock != NULL && !PyThread_acquire_lock(self->lock, NOWAIT_LOCK)) {
        Py_BEGIN_ALLOW_THREADS PyThread_acquire_lock(self->lock, WAIT_LOCK);
        Py_END_ALLOW_THREADS
    }
}

static void unlock_hasher(HashObject *self) {
    if (self->lock != NULL) PyThread_release_lock(self->lock);
}

static int feed(vak_hasher *h, const Py_buffer *view, uint64_t nbits, int whole_bytes) {
    return whole_bytes ? vak_hasher_update(h, view->buf, (size_t)view->len)
                       : vak_hasher_update_bits(h, view->buf, nbits);
}

/*
 * Adds nbits bits of view, or all its bytes when whole_bytes; returns the
 * libvak result.  A large update creates the object's lock and runs without
 * the GIL; the exporter of view cannot resize the buffer meanwhile.
 */
static int add_data(HashObject *self, const Py_buffer *view, uint64_t nbits, int whole_bytes) {
    int rc;
    if (view->len >= GIL_RELEASE_BYTES && self->lock == NULL)
        self->lock = PyThread_allocate_lock(); /* NULL: the update keeps the GIL */
    if (view->len >= GIL_RELEASE_BYTES && self->lock != NULL) {
        Py_BEGIN_ALLOW_THREADS PyThread_acquire_lock(self->lock, WAIT_LOCK);
        rc = feed(&self->hasher, view, nbits, whole_bytes);
        PyThread_release_lock(self->lock);
        Py_END_ALLOW_THREADS
    } else {
        lock_hasher(self);
        rc = feed(&self->hasher, view, nbits, whole_bytes);
        unlock_hasher(self);
    }
    return rc;
}

static HashObject *new_hash_object(PyTypeObject *type, vak_algorithm alg) {
    HashObject *self = PyObject_New(HashObject, type);
    if (self == NULL) return NULL;
    self->algorithm = alg;
    self->lock = NULL;
    int rc = vak_hasher_init(&self->hasher, alg);
    if (rc != VAK_OK) {
        Py_DECREF(self);
        return (HashObject *)raise_vak_error(rc);
    }
    return self;
}

/* A new object of alg, made by module, that has absorbed data (data may be
 * NULL). */
static PyObject *make_hash(PyObject *module, vak_algorithm alg, PyObject *data) {
    Py_buffer view;
    if (data != NULL && get_data_view(data, &view) < 0) return NULL;
    HashObject *self = new_hash_object(module_state(module)->hash_type, alg);
    if (self != NULL && data != NULL) {
        int rc = add_data(self, &view, 0, 1);
        if (rc != VAK_OK) {
            Py_CLEAR(self);
            raise_vak_error(rc);
        }
    }
    if (data != NULL) PyBuffer_Release(&view);
    return (PyObject *)self;
}

/* --- the Hash type ----------------------------------------------------------- */

static void Hash_dealloc(HashObject *self) {
    PyTypeObject *type = Py_TYPE(self);
    vak_hasher_wipe(&self->hasher);
    if (self->lock != NULL) PyThread_free_lock(self->lock);
    PyObject_Free(self);
    Py_DECREF(type); /* an instance of a heap type holds a reference to it */
}

PyDoc_STRVAR(Hash_update__doc__,
             "update($self, data, /)\n--\n\n"
             "Adds the bytes of data, any object with the buffer protocol.\n\n"
             "Raises TypeError for str (encode it first) and ValueError after\n"
             "update_bits() was given a count that is not a multiple of 8.");

static PyObject *Hash_update(HashObject *self, PyObject *data) {
    Py_buffer view;
    if (get_data_view(data, &view) < 0) return NULL;
    int rc = add_data(self, &view, 0, 1);
    PyBuffer_Release(&view);
    if (rc != VAK_OK) return raise_vak_error(rc);
    Py_RETURN_NONE;
}

PyDoc_STRVAR(Hash_update_bits__doc__,
             "update_bits($self, data, nbits, /)\n--\n\n"
             "Adds the first nbits bits of data, taken from the most significant\n"
             "end of each byte (the low bits of a last, partial byte are ignored).\n\n"
             "nbits must lie between 0 and 8 * len(data), else ValueError.  Once a\n"
             "count that is not a multiple of 8 was given, the message is complete:\n"
             "digest(), hexdigest() and copy() still work, more data raises\n"
             "ValueError.");

static PyObject *Hash_update_bits(HashObject *self, PyObject *const *args, Py_ssize_t nargs) {
    if (nargs != 2) {
        PyErr_Format(PyExc_TypeError, "update_bits() takes exactly 2 arguments (%zd given)", nargs);
        return NULL;
    }
    PyObject *count = PyNumber_Index(args[1]);
    if (count == NULL) return NULL;
    int overflow;
    long long nbits = PyLong_AsLongLongAndOverflow(count, &overflow);
    Py_DECREF(count);
    if (nbits == -1 && PyErr_Occurred()) return NULL;

    Py_buffer view;
    if (get_data_view(args[0], &view) < 0) return NULL;
    if (overflow != 0 || nbits < 0 || (unsigned long long)nbits > 8ull * (size_t)view.len) {
        PyErr_Format(PyExc_ValueError, "nbits must be between 0 and 8 * len(data) = %zd", 8 * view.len);
        PyBuffer_Release(&view);
        return NULL;
    }
    int rc = add_data(self, &view, (uint64_t)nbits, 0);
    PyBuffer_Release(&view);
    if (rc != VAK_OK) return raise_vak_error(rc);
    Py_RETURN_NONE;
}

/* Writes the digest of what self has absorbed so far into out; returns the
 * digest size, or -1 with an exception set. */
static Py_ssize_t current_digest(HashObject *self, unsigned char out[VAK_MAX_DIGEST_BYTES]) {
    vak_hasher fork;
    lock_hasher(self);
    memcpy(&fork, &self->hasher, sizeof fork);
    unlock_hasher(self);
    size_t size = vak_digest_size(self->algorithm);
    int rc = vak_hasher_final(&fork, out, size);
    vak_hasher_wipe(&fork);
    if (rc != VAK_OK) {
        raise_vak_error(rc);
        return -1;
    }
    return (Py_ssize_t)size;
}

PyDoc_STRVAR(Hash_digest__doc__,
             "digest($self, /)\n--\n\n"
             "The digest of the data added so far, as bytes.  The object stays\n"
             "open for more data.");

static PyObject *Hash_digest(HashObject *self, PyObject *Py_UNUSED(ignored)) {
    unsigned char out[VAK_MAX_DIGEST_BYTES];
    Py_ssize_t size = current_digest(self, out);
    if (size < 0) return NULL;
    PyObject *result = PyBytes_FromStringAndSize((const char *)out, size);
    wipe(out, sizeof out);
    return result;
}

PyDoc_STRVAR(Hash_hexdigest__doc__,
             "hexdigest($self, /)\n--\n\n"
             "The digest of the data added so far, as a string of lower-case\n"
             "hexadecimal digits.  The object stays open for more data.");

static PyObject *Hash_hexdigest(HashObject *self, PyObject *Py_UNUSED(ignored)) {
    unsigned char out[VAK_MAX_DIGEST_BYTES];
    char hex[2 * VAK_MAX_DIGEST_BYTES];
    Py_ssize_t size = current_digest(self, out);
    if (size < 0) return NULL;
    for (Py_ssize_t i = 0; i < size; i++) {
        /* nibble n -> '0' + n, plus 39 for n >= 10 ('a' - '0' - 10); no table */
        unsigned hi = out[i] >> 4, lo = out[i] & 15u;
        hex[2 * i] = (char)('0' + hi + (((9u - hi) >> 8) & 39u));
        hex[2 * i + 1] = (char)('0' + lo + (((9u - lo) >> 8) & 39u));
    }
    PyObject *result = PyUnicode_FromStringAndSize(hex, 2 * size);
    wipe(out, sizeof out);
    wipe(hex, sizeof hex);
    return result;
}

PyDoc_STRVAR(Hash_copy__doc__,
             "copy($self, /)\n--\n\n"
             "An independent object holding the same data so far.");

static PyObject *Hash_copy(HashObject *self, PyObject *Py_UNUSED(ignored)) {
    HashObject *fork = PyObject_New(HashObject, Py_TYPE(self));
    if (fork == NULL) return NULL;
    fork->algorithm = self->algorithm;
    fork->lock = NULL;
    lock_hasher(self);
    memcpy(&fork->hasher, &self->hasher, sizeof fork->hasher);
    unlock_hasher(self);
    return (PyObject *)fork;
}

static PyObject *Hash_get_name(HashObject *self, void *Py_UNUSED(closure)) {
    return PyUnicode_FromString(vak_algorithm_name(self->algorithm));
}

static PyObject *Hash_get_digest_size(HashObject *self, void *Py_UNUSED(closure)) {
    return PyLong_FromSize_t(vak_digest_size(self->algorithm));
}

static PyObject *Hash_get_block_size(HashObject *self, void *Py_UNUSED(closure)) {
    return PyLong_FromSize_t(vak_block_size(self->algorithm));
}

static PyObject *Hash_repr(HashObject *self) {
    return PyUnicode_FromFormat("<%s vakhash.Hash object @ %p>", vak_algorithm_name(self->algorithm),
                                (void *)self);
}

static PyMethodDef Hash_methods[] = {
    {"update", (PyCFunction)Hash_update, METH_O, Hash_update__doc__},
    {"update_bits", (PyCFunction)(void (*)(void))Hash_update_bits, METH_FASTCALL, Hash_update_bits__doc__},
    {"digest", (PyCFunction)Hash_digest, METH_NOARGS, Hash_digest__doc__},
    {"hexdigest", (PyCFunction)Hash_hexdigest, METH_NOARGS, Hash_hexdigest__doc__},
    {"copy", (PyCFunction)Hash_copy, METH_NOARGS, Hash_copy__doc__},
    {NULL, NULL, 0, NULL},
};

static PyGetSetDef Hash_getset[] = {
    {"name", (getter)Hash_get_name, NULL, "The algorithm's name, e.g. 'vak1280-512'.", NULL},
    {"digest_size", (getter)Hash_get_digest_size, NULL, "Size of the digest in bytes.", NULL},
    {"block_size", (getter)Hash_get_block_size, NULL, "Bytes of message absorbed per block (the rate).",
     NULL},
    {NULL, NULL, NULL, NULL, NULL},
};

PyDoc_STRVAR(Hash__doc__,
             "A Vak hash in progress, made by new() or one of the per-algorithm\n"
             "constructors; it has the methods and attributes of hashlib's\n"
             "objects, and update_bits() for messages that end inside a byte.");

static PyType_Slot Hash_slots[] = {
    {Py_tp_dealloc, (void *)Hash_dealloc}, {Py_tp_repr, (void *)Hash_repr}, {Py_tp_doc, (void *)Hash__doc__},
    {Py_tp_methods, Hash_methods},         {Py_tp_getset, Hash_getset},     {0, NULL},
};

/* Objects are made by the module's functions only; Python code cannot
 * instantiate the type (before Python 3.10 its tp_new is cleared instead). */
#ifdef Py_TPFLAGS_DISALLOW_INSTANTIATION
#define HASH_FLAGS (Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION)
#else
#define HASH_FLAGS Py_TPFLAGS_DEFAULT
#endif

static PyType_Spec Hash_spec = {
    .name = "vakhash.Hash",
    .basicsize = sizeof(HashObject),
    .flags = HASH_FLAGS,
    .slots = Hash_slots,
};

/* --- module functions ------------------------------------------------------------ */

PyDoc_STRVAR(vakhash_new__doc__,
             "new($module, /, name, data=b'', *, usedforsecurity=True)\n--\n\n"
             "A new hash object of the algorithm name ('vak1280-512' ...\n"
             "'vak1536-1024', see algorithms_available), fed with data.\n\n"
             "Raises ValueError for an unknown name and TypeError for str data.\n"
             "usedforsecurity is accepted for hashlib compatibility and ignored.");

static PyObject *vakhash_new(PyObject *module, PyObject *args, PyObject *kwargs) {
    static char *keywords[] = {"name", "data", "usedforsecurity", NULL};
    PyObject *name, *data = NULL;
    int usedforsecurity = 1;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|O$p:new", keywords, &name, &data, &usedforsecurity))
        return NULL;
    vak_algorithm alg;
    if (algorithm_from_object(name, &alg) < 0) return NULL;
    return make_hash(module, alg, data);
}

/* The per-algorithm constructors, one small function each. */
static PyObject *construct(PyObject *module, vak_algorithm alg, PyObject *args, PyObject *kwargs) {
    static char *keywords[] = {"data", "usedforsecurity", NULL};
    PyObject *data = NULL;
    int usedforsecurity = 1;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|O$p", keywords, &data, &usedforsecurity)) return NULL;
    return make_hash(module, alg, data);
}

#define CONSTRUCTOR_FUNCTION(alg)                                                          \
    static PyObject *construct_##alg(PyObject *module, PyObject *args, PyObject *kwargs) { \
        return construct(module, alg, args, kwargs);                                       \
    }
CONSTRUCTOR_FUNCTION(VAK1280_512)
CONSTRUCTOR_FUNCTION(VAK1280_768)
CONSTRUCTOR_FUNCTION(VAK1280_1024)
CONSTRUCTOR_FUNCTION(VAK1536_512)
CONSTRUCTOR_FUNCTION(VAK1536_768)
CONSTRUCTOR_FUNCTION(VAK1536_1024)

#define CONSTRUCTOR_DOC(fn, name)                                          \
    fn "($module, /, data=b'', *, usedforsecurity=True)\n--\n\n"           \
       "A new " name " hash object, fed with data; the same as new('" name \
       "', data).\n"                                                       \
       "usedforsecurity is accepted for hashlib compatibility and ignored."

#define CONSTRUCTOR(fn, alg, name)                                                      \
    {                                                                                   \
        fn, (PyCFunction)(void (*)(void))construct_##alg, METH_VARARGS | METH_KEYWORDS, \
            CONSTRUCTOR_DOC(fn, name)                                                   \
    }

/* In the order of ALGORITHMS. */
static PyMethodDef constructor_defs[ALGORITHM_COUNT] = {
    CONSTRUCTOR("vak1280_512", VAK1280_512, "vak1280-512"),
    CONSTRUCTOR("vak1280_768", VAK1280_768, "vak1280-768"),
    CONSTRUCTOR("vak1280_1024", VAK1280_1024, "vak1280-1024"),
    CONSTRUCTOR("vak1536_512", VAK1536_512, "vak1536-512"),
    CONSTRUCTOR("vak1536_768", VAK1536_768, "vak1536-768"),
    CONSTRUCTOR("vak1536_1024", VAK1536_1024, "vak1536-1024"),
};

PyDoc_STRVAR(vakhash_implementation__doc__,
             "implementation($module, name, /)\n--\n\n"
             "The code path libvak uses for the algorithm name on this processor, one\n"
             "of implementations().  The environment variable VAK_IMPL, read on first\n"
             "use, forces one.");

static PyObject *vakhash_implementation(PyObject *Py_UNUSED(module), PyObject *name) {
    vak_algorithm alg;
    if (algorithm_from_object(name, &alg) < 0) return NULL;
    return PyUnicode_FromString(vak_implementation(alg));
}

PyDoc_STRVAR(vakhash_implementations__doc__,
             "implementations($module, /)\n--\n\n"
             "libvak's code paths, each name mapped to whether this processor and its\n"
             "operating system run it.");

static PyObject *vakhash_implementations(PyObject *Py_UNUSED(module), PyObject *Py_UNUSED(args)) {
    PyObject *paths = PyDict_New();
    if (paths == NULL) return NULL;
    const char *name;
    for (size_t i = 0; (name = vak_implementation_name(i)) != NULL; i++) {
        if (PyDict_SetItemString(paths, name, vak_implementation_available(name) == 1 ? Py_True : Py_False) <
            0) {
            Py_DECREF(paths);
            return NULL;
        }
    }
    return paths;
}

/* --- buffers held for one call ------------------------------------------------- */

/* The buffers of every item of a sequence, held together for one call to
 * libvak (update_many, and hash_many into a buffer): data[i] and nbytes[i]
 * describe views[i]. */
typedef struct {
    Py_ssize_t count; /* views held */
    Py_buffer *views; /* one allocation, with data and nbytes after it */
    const void **data;
    size_t *nbytes;
    size_t total; /* bytes over every view */
} HeldBuffers;

static void release_buffers(HeldBuffers *held) {
    for (Py_ssize_t i = 0; i < held->count; i++) PyBuffer_Release(&held->views[i]);
    PyMem_Free(held->views);
    held->views = NULL;
    held->count = 0;
}

/* Takes a view of each of the first n items of seq (from PySequence_Fast);
 * -1 with an exception set and nothing held. */
static int hold_buffers(PyObject *seq, Py_ssize_t n, HeldBuffers *held) {
    const size_t each = sizeof(Py_buffer) + sizeof(void *) + sizeof(size_t);
    held->count = 0;
    held->total = 0;
    if ((size_t)n > (size_t)PY_SSIZE_T_MAX / each) {
        PyErr_NoMemory();
        return -1;
    }
    held->views = PyMem_Malloc(n > 0 ? (size_t)n * each : 1);
    if (held->views == NULL) {
        PyErr_NoMemory();
        return -1;
    }
    held->data = (const void **)(held->views + n);
    held->nbytes = (size_t *)(held->data + n);
    for (Py_ssize_t i = 0; i < n; i++) {
        /* Taking a buffer may run Python code, which may shrink a list. */
        if (i >= PySequence_Fast_GET_SIZE(seq)) {
            PyErr_SetString(PyExc_RuntimeError, "a sequence changed size during the call");
            goto fail;
        }
        PyObject *item = PySequence_Fast_GET_ITEM(seq, i);
        Py_INCREF(item);
        int rc = get_data_view(item, &held->views[i]); /* the view holds its own reference */
        Py_DECREF(item);
        if (rc < 0) goto fail;
        held->data[i] = held->views[i].buf;
        held->nbytes[i] = (size_t)held->views[i].len;
        held->total += held->nbytes[i];
        held->count++;
    }
    return 0;

fail:
    release_buffers(held);
    return -1;
}

/* --- update_many ----------------------------------------------------------------- */

/* Any module instance's Hash objects: each instance makes its own type from
 * Hash_spec, so they share the deallocator. */
static int is_hash_object(PyObject *o) { return Py_TYPE(o)->tp_dealloc == (destructor)Hash_dealloc; }

static int compare_addresses(const void *a, const void *b) {
    uintptr_t x = (uintptr_t) * (HashObject *const *)a, y = (uintptr_t) * (HashObject *const *)b;
    return (x > y) - (x < y);
}

/*
 * Takes the locks of n objects, each of which has one, in the order of their
 * addresses: two calls that share objects then cannot wait for each other in
 * a cycle (every other operation holds one lock at a time).  Without the GIL
 * the locks are simply waited for; with it, as lock_hasher does.
 */
static void lock_all(HashObject *const sorted[], Py_ssize_t n, int gil_released) {
    for (Py_ssize_t i = 0; i < n; i++) {
        if (gil_released)
            PyThread_acquire_lock(sorted[i]->lock, WAIT_LOCK);
        else
            lock_hasher(sorted[i]);
    }
}

static void unlock_all(HashObject *const sorted[], Py_ssize_t n) {
    for (Py_ssize_t i = 0; i < n; i++) PyThread_release_lock(sorted[i]->lock);
}

/* The objects of a call to update_many, each referenced, in the caller's
 * order and sorted by address, and their hashers. */
typedef struct {
    Py_ssize_t count; /* objects referenced */
    HashObject **objects;
    HashObject **sorted;
    vak_hasher **hashers;
} ManyHashes;

static void release_hashes(ManyHashes *many) {
    for (Py_ssize_t i = 0; i < many->count; i++) Py_DECREF(many->objects[i]);
    PyMem_Free(many->objects);
    many->count = 0;
}

/* Takes the n hash objects of seq, refusing anything else and an object
 * given twice, and gives each a lock; -1 with an exception set and nothing
 * held. */
static int take_hashes(PyObject *seq, Py_ssize_t n, ManyHashes *many) {
    many->count = 0;
    if ((size_t)n > (size_t)PY_SSIZE_T_MAX / (3 * sizeof(void *))) {
        PyErr_NoMemory();
        return -1;
    }
    many->objects = PyMem_Malloc(n > 0 ? 3 * (size_t)n * sizeof(void *) : 1);
    if (many->objects == NULL) {
        PyErr_NoMemory();
        return -1;
    }
    many->sorted = many->objects + n;
    many->hashers = (vak_hasher **)(many->sorted + n);
    for (Py_ssize_t i = 0; i < n; i++) {
        PyObject *item = PySequence_Fast_GET_ITEM(seq, i);
        if (!is_hash_object(item)) {
            PyErr_Format(PyExc_TypeError, "update_many() takes vakhash objects, not %.100s",
                         Py_TYPE(item)->tp_name);
            goto fail;
        }
        Py_INCREF(item);
        many->objects[i] = many->sorted[i] = (HashObject *)item;
        many->hashers[i] = &many->objects[i]->hasher;
        many->count++;
    }
    qsort(many->sorted, (size_t)n, sizeof *many->sorted, compare_addresses);
    for (Py_ssize_t i = 1; i < n; i++) {
        if (many->sorted[i] == many->sorted[i - 1]) {
            raise_vak_error(VAK_E_OVERLAP);
            goto fail;
        }
    }
    for (Py_ssize_t i = 0; i < n; i++) {
        HashObject *self = many->sorted[i];
        if (self->lock == NULL && (self->lock = PyThread_allocate_lock()) == NULL) {
            PyErr_NoMemory();
            goto fail;
        }
    }
    return 0;

fail:
    release_hashes(many);
    return -1;
}

PyDoc_STRVAR(vakhash_update_many__doc__,
             "update_many($module, /, hashes, buffers)\n--\n\n"
             "Adds buffers[i] to hashes[i] for every i: the same as\n"
             "for h, b in zip(hashes, buffers): h.update(b), in one call to libvak,\n"
             "which hashes the whole blocks of several objects side by side where the\n"
             "processor's code path has vector lanes for it.  The objects may be of\n"
             "any algorithms; the buffers are any bytes-like objects, held for the\n"
             "call.  The GIL is released while hashing.\n\n"
             "Everything is checked before any object changes, and a call that\n"
             "raises changes none: TypeError for an item of hashes that is not a\n"
             "vakhash object or a buffer as update() refuses it, ValueError for\n"
             "sequences of different lengths, an object given twice, or an object\n"
             "whose message already ends inside a byte.");

static PyObject *vakhash_update_many(PyObject *Py_UNUSED(module), PyObject *args, PyObject *kwargs) {
    static char *keywords[] = {"hashes", "buffers", NULL};
    PyObject *hashes, *buffers;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OO:update_many", keywords, &hashes, &buffers))
        return NULL;
    PyObject *hash_seq = PySequence_Fast(hashes, "hashes must be iterable");
    if (hash_seq == NULL) return NULL;
    PyObject *buffer_seq = PySequence_Fast(buffers, "buffers must be iterable");
    if (buffer_seq == NULL) {
        Py_DECREF(hash_seq);
        return NULL;
    }
    PyObject *result = NULL;
    ManyHashes many;
    HeldBuffers held;
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(hash_seq);
    if (n != PySequence_Fast_GET_SIZE(buffer_seq)) {
        PyErr_Format(PyExc_ValueError, "%zd hash objects but %zd buffers", n,
                     PySequence_Fast_GET_SIZE(buffer_seq));
        goto done;
    }
    if (take_hashes(hash_seq, n, &many) < 0) goto done;
    if (hold_buffers(buffer_seq, n, &held) < 0) {
        release_hashes(&many);
        goto done;
    }
    int rc;
    if (held.total >= GIL_RELEASE_BYTES) {
        Py_BEGIN_ALLOW_THREADS lock_all(many.sorted, n, 1);
        rc = vak_hasher_update_many(many.hashers, (size_t)n, held.data, held.nbytes);
        unlock_all(many.sorted, n);
        Py_END_ALLOW_THREADS
    } else {
        lock_all(many.sorted, n, 0);
        rc = vak_hasher_update_many(many.hashers, (size_t)n, held.data, held.nbytes);
        unlock_all(many.sorted, n);
    }
    release_buffers(&held);
    release_hashes(&many);
    result = none_or_error(rc);

done:
    Py_DECREF(buffer_seq);
    Py_DECREF(hash_seq);
    return result;
}

/* --- hash_many ------------------------------------------------------------------- */

/* hash_many takes the messages in chunks of at most MANY_MESSAGES messages and
 * about MANY_BYTES bytes: a chunk's buffers are held, and its messages hashed
 * in one vak_hash_many call, so memory stays bounded whatever the iterable
 * yields (a generator's messages are freed chunk by chunk). */
#define MANY_MESSAGES 256
#define MANY_BYTES (1u << 20)

typedef struct {
    size_t count; /* buffers held */
    Py_buffer views[MANY_MESSAGES];
    const void *messages[MANY_MESSAGES];
    size_t nbytes[MANY_MESSAGES];
    unsigned char digests[MANY_MESSAGES * VAK_MAX_DIGEST_BYTES];
} ManyChunk;

static void release_chunk(ManyChunk *chunk) {
    for (size_t i = 0; i < chunk->count; i++) PyBuffer_Release(&chunk->views[i]);
    chunk->count = 0;
}

/* Fills chunk from iter; sets *end at the end of the iterable.  -1 with an
 * exception set (the buffers taken so far stay in the chunk). */
static int fill_chunk(ManyChunk *chunk, PyObject *iter, int *end) {
    size_t bytes = 0;
    while (chunk->count < MANY_MESSAGES && bytes < MANY_BYTES) {
        PyObject *item = PyIter_Next(iter);
        if (item == NULL) {
            if (PyErr_Occurred()) return -1;
            *end = 1;
            return 0;
        }
        Py_buffer *view = &chunk->views[chunk->count];
        int rc = get_data_view(item, view); /* the view holds its own reference */
        Py_DECREF(item);
        if (rc < 0) return -1;
        chunk->messages[chunk->count] = view->buf;
        chunk->nbytes[chunk->count] = (size_t)view->len;
        bytes += (size_t)view->len;
        chunk->count++;
    }
    return 0;
}

/* Hashes the chunk (without the GIL when it holds GIL_RELEASE_BYTES bytes or
 * more), releases its buffers and appends the digests to result. */
static int hash_chunk(ManyChunk *chunk, vak_algorithm alg, PyObject *result) {
    const size_t size = vak_digest_size(alg), count = chunk->count;
    size_t bytes = 0;
    for (size_t i = 0; i < count; i++) bytes += chunk->nbytes[i];
    int rc;
    if (bytes >= GIL_RELEASE_BYTES) {
        Py_BEGIN_ALLOW_THREADS rc =
            vak_hash_many(alg, count, chunk->messages, chunk->nbytes, chunk->digests, size);
        Py_END_ALLOW_THREADS
    } else {
        rc = vak_hash_many(alg, count, chunk->messages, chunk->nbytes, chunk->digests, size);
    }
    release_chunk(chunk);
    if (rc != VAK_OK) {
        raise_vak_error(rc);
        return -1;
    }
    int status = 0;
    for (size_t i = 0; i < count && status == 0; i++) {
        PyObject *digest =
            PyBytes_FromStringAndSize((const char *)chunk->digests + i * size, (Py_ssize_t)size);
        if (digest == NULL || PyList_Append(result, digest) < 0) status = -1;
        Py_XDECREF(digest);
    }
    wipe(chunk->digests, count * size);
    return status;
}

/* Hashes every message of messages into out, a writable buffer of exactly one
 * digest per message, all of them held at once: nothing is written unless
 * every message could be taken. */
static PyObject *hash_many_into(vak_algorithm alg, PyObject *messages, PyObject *out) {
    Py_buffer target;
    if (PyObject_GetBuffer(out, &target, PyBUF_WRITABLE) < 0) return NULL;
    PyObject *seq = PySequence_Fast(messages, "messages must be iterable");
    if (seq == NULL) {
        PyBuffer_Release(&target);
        return NULL;
    }
    PyObject *result = NULL;
    const size_t size = vak_digest_size(alg);
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(seq);
    HeldBuffers held;
    if ((size_t)target.len % size != 0 || (size_t)target.len / size != (size_t)n) {
        PyErr_Format(PyExc_ValueError, "out holds %zd bytes, not %zd digests of %zu bytes (%zd bytes)",
                     target.len, n, size, n * (Py_ssize_t)size);
        goto done;
    }
    if (hold_buffers(seq, n, &held) < 0) goto done;
    /* A digest is written while other messages may still be read. */
    const uintptr_t out_start = (uintptr_t)target.buf, out_end = out_start + (uintptr_t)target.len;
    for (Py_ssize_t i = 0; i < n; i++) {
        const uintptr_t start = (uintptr_t)held.data[i];
        if (held.nbytes[i] != 0 && start < out_end && out_start < start + held.nbytes[i]) {
            PyErr_Format(PyExc_ValueError, "out overlaps message %zd", i);
            release_buffers(&held);
            goto done;
        }
    }
    int rc;
    if (held.total >= GIL_RELEASE_BYTES) {
        Py_BEGIN_ALLOW_THREADS rc = vak_hash_many(alg, (size_t)n, held.data, held.nbytes, target.buf, size);
        Py_END_ALLOW_THREADS
    } else {
        rc = vak_hash_many(alg, (size_t)n, held.data, held.nbytes, target.buf, size);
    }
    release_buffers(&held);
    result = none_or_error(rc);

done:
    Py_DECREF(seq);
    PyBuffer_Release(&target);
    return result;
}

PyDoc_STRVAR(vakhash_hash_many__doc__,
             "hash_many($module, /, name, messages, *, out=None)\n--\n\n"
             "The digests of messages, any iterable of bytes-like objects, with the\n"
             "algorithm name: a list of bytes, one per message, in order.  Equal to\n"
             "[new(name, m).digest() for m in messages], and faster for many short\n"
             "messages where libvak hashes several side by side.  The GIL is\n"
             "released while hashing.\n\n"
             "With out, a writable buffer of exactly len(messages) * digest_size\n"
             "bytes, the digests are written there one after the other and the\n"
             "call returns None: no object per digest.  The messages are then taken\n"
             "all at once (a generator is read to its end) and nothing is written\n"
             "unless every one of them is taken.\n\n"
             "Raises as new() does: ValueError for an unknown name, TypeError for a\n"
             "str message or an object without the buffer protocol, BufferError for a\n"
             "non-contiguous buffer; and whatever iterating messages raises.  With\n"
             "out: ValueError for a size that is not one digest per message or an\n"
             "out that overlaps a message, BufferError for an out that is read-only\n"
             "or not contiguous.");

static PyObject *vakhash_hash_many(PyObject *Py_UNUSED(module), PyObject *args, PyObject *kwargs) {
    static char *keywords[] = {"name", "messages", "out", NULL};
    PyObject *name, *messages, *out = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OO|$O:hash_many", keywords, &name, &messages, &out))
        return NULL;
    vak_algorithm alg;
    if (algorithm_from_object(name, &alg) < 0) return NULL;
    if (out != Py_None) return hash_many_into(alg, messages, out);
    PyObject *iter = PyObject_GetIter(messages);
    if (iter == NULL) return NULL;
    PyObject *result = PyList_New(0);
    ManyChunk *chunk = PyMem_Malloc(sizeof *chunk);
    if (result == NULL || chunk == NULL) {
        if (chunk == NULL) PyErr_NoMemory();
        goto fail;
    }
    chunk->count = 0;
    for (int end = 0; !end;) {
        if (fill_chunk(chunk, iter, &end) < 0) goto fail;
        if (chunk->count != 0 && hash_chunk(chunk, alg, result) < 0) goto fail;
    }
    PyMem_Free(chunk);
    Py_DECREF(iter);
    return result;

fail:
    if (chunk != NULL) release_chunk(chunk);
    PyMem_Free(chunk);
    Py_XDECREF(result);
    Py_DECREF(iter);
    return NULL;
}

/* --- choosing the code path -------------------------------------------------------- */

PyDoc_STRVAR(vakhash_select_implementation__doc__,
             "select_implementation($module, name, /)\n--\n\n"
             "Chooses libvak's code path for every algorithm: 'auto' (the fastest\n"
             "this processor runs) or one of implementations(), in any letter case.\n"
             "It holds for the whole process, over VAK_IMPL, and objects in\n"
             "progress go on under it with the same digests.\n\n"
             "Raises ValueError for an unknown name and\n"
             "UnsupportedImplementationError (a ValueError) for a path this\n"
             "processor or operating system does not run; the choice in force is\n"
             "then unchanged.");

static PyObject *vakhash_select_implementation(PyObject *module, PyObject *name) {
    if (!PyUnicode_Check(name)) {
        PyErr_Format(PyExc_TypeError, "implementation name must be str, not %.100s", Py_TYPE(name)->tp_name);
        return NULL;
    }
    Py_ssize_t len;
    const char *utf8 = PyUnicode_AsUTF8AndSize(name, &len);
    if (utf8 == NULL) return NULL;
    int rc = strlen(utf8) == (size_t)len ? vak_select_implementation(utf8) : VAK_E_IMPLEMENTATION;
    if (rc == VAK_OK) Py_RETURN_NONE;
    if (rc == VAK_E_UNSUPPORTED)
        PyErr_Format(module_state(module)->unsupported_error,
                     "the code path %R does not run on this processor or operating system", name);
    else if (rc == VAK_E_IMPLEMENTATION)
        PyErr_Format(PyExc_ValueError, "unknown code path %R: 'auto' or a name of implementations()", name);
    else
        raise_vak_error(rc);
    return NULL;
}

static PyMethodDef module_methods[] = {
    {"new", (PyCFunction)(void (*)(void))vakhash_new, METH_VARARGS | METH_KEYWORDS, vakhash_new__doc__},
    {"hash_many", (PyCFunction)(void (*)(void))vakhash_hash_many, METH_VARARGS | METH_KEYWORDS,
     vakhash_hash_many__doc__},
    {"implementation", (PyCFunction)vakhash_implementation, METH_O, vakhash_implementation__doc__},
    {"implementations", (PyCFunction)vakhash_implementations, METH_NOARGS, vakhash_implementations__doc__},
    {"select_implementation", (PyCFunction)vakhash_select_implementation, METH_O,
     vakhash_select_implementation__doc__},
    {"update_many", (PyCFunction)(void (*)(void))vakhash_update_many, METH_VARARGS | METH_KEYWORDS,
     vakhash_update_many__doc__},
    {NULL, NULL, 0, NULL},
};

/* Adds the per-algorithm constructors to module and their names to names (a
 * new frozenset).  They are listed under the package, which re-exports them. */
static int add_constructors(PyObject *module, PyObject *names) {
    PyObject *package = PyUnicode_FromString("vakhash");
    if (package == NULL) return -1;
    int rc = 0;
    for (size_t i = 0; i < ALGORITHM_COUNT && rc == 0; i++) {
        rc = -1;
        PyObject *fn = PyCFunction_NewEx(&constructor_defs[i], module, package);
        if (fn == NULL || PyModule_AddObject(module, constructor_defs[i].ml_name, fn) < 0) {
            Py_XDECREF(fn);
            break;
        }
        PyObject *name = PyUnicode_FromString(vak_algorithm_name(ALGORITHMS[i]));
        if (name != NULL && PySet_Add(names, name) == 0) rc = 0;
        Py_XDECREF(name);
    }
    Py_DECREF(package);
    return rc;
}

/* Adds value under name, taking the reference to value (NULL: fails). */
static int add_object(PyObject *module, const char *name, PyObject *value) {
    if (value == NULL) return -1;
    if (PyModule_AddObject(module, name, value) < 0) {
        Py_DECREF(value);
        return -1;
    }
    return 0;
}

static int vakhash_exec(PyObject *module) {
    ModuleState *state = module_state(module);
    state->hash_type = (PyTypeObject *)PyType_FromModuleAndSpec(module, &Hash_spec, NULL);
    if (state->hash_type == NULL) return -1;
#ifndef Py_TPFLAGS_DISALLOW_INSTANTIATION
    state->hash_type->tp_new = NULL;
#endif
    Py_INCREF(state->hash_type);
    if (add_object(module, "Hash", (PyObject *)state->hash_type) < 0) return -1;
    /* The version of the libvak linked in, which is the project's version. */
    if (add_object(module, "__version__", PyUnicode_FromString(vak_version())) < 0) return -1;
    state->unsupported_error =
        PyErr_NewExceptionWithDoc("vakhash.UnsupportedImplementationError",
                                  "A code path that this processor or operating system does not run.",
                                  PyExc_ValueError, NULL);
    if (state->unsupported_error == NULL) return -1;
    Py_INCREF(state->unsupported_error);
    if (add_object(module, "UnsupportedImplementationError", state->unsupported_error) < 0) return -1;
    PyObject *names = PyFrozenSet_New(NULL);
    if (names == NULL) return -1;
    if (add_constructors(module, names) < 0) {
        Py_DECREF(names);
        return -1;
    }
    /* Every build has all six, so the guaranteed are the available. */
    Py_INCREF(names);
    if (add_object(module, "algorithms_available", names) < 0) {
        Py_DECREF(names);
        return -1;
    }
    return add_object(module, "algorithms_guaranteed", names);
}

static int vakhash_traverse(PyObject *module, visitproc visit, void *arg) {
    Py_VISIT(module_state(module)->hash_type);
    Py_VISIT(module_state(module)->unsupported_error);
    return 0;
}

static int vakhash_clear(PyObject *module) {
    Py_CLEAR(module_state(module)->hash_type);
    Py_CLEAR(module_state(module)->unsupported_error);
    return 0;
}

static void vakhash_free(void *module) { vakhash_clear((PyObject *)module); }

static PyModuleDef_Slot vakhash_slots[] = {
    {Py_mod_exec, (void *)vakhash_exec},
#ifdef Py_MOD_PER_INTERPRETER_GIL_SUPPORTED
    {Py_mod_multiple_interpreters, Py_MOD_PER_INTERPRETER_GIL_SUPPORTED},
#endif
    {0, NULL},
};

static struct PyModuleDef vakhash_module = {
    PyModuleDef_HEAD_INIT,
    .m_name = "vakhash._vakhash",
    .m_doc = "The Vak hash over libvak (see the vakhash package).",
    .m_size = sizeof(ModuleState),
    .m_methods = module_methods,
    .m_slots = vakhash_slots,
    .m_traverse = vakhash_traverse,
    .m_clear = vakhash_clear,
    .m_free = vakhash_free,
};

PyMODINIT_FUNC PyInit__vakhash(void) { return PyModuleDef_Init(&vakhash_module); }
