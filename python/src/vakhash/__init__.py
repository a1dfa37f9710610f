# SPDX-License-Identifier: MIT OR Apache-2.0
"""The Vak hash with the hashlib interface.

    >>> import vakhash
    >>> h = vakhash.new("vak1280-512")
    >>> h.update(b"ab")
    >>> h.update(b"c")
    >>> h.hexdigest() == vakhash.vak1280_512(b"abc").hexdigest()
    True

Six algorithms (algorithms_available, algorithms_guaranteed): vak1280-512,
vak1280-768, vak1280-1024, vak1536-512, vak1536-768 and vak1536-1024, the
width of the permutation and the digest length in bits.  Objects have
update(), digest(), hexdigest(), copy(), name, digest_size and block_size as
hashlib's do, and update_bits() for messages that end inside a byte.  The
code path libvak runs is chosen for the processor; implementation() names
it, implementations() lists every path and whether this processor runs it,
select_implementation() chooses one.  hash_many() hashes many messages in
one call, side by side where the processor allows, into a list or into one
buffer; update_many() adds a piece to each of many objects in one call.
__version__ is the version of the Vak hash libraries the package was built
from, the one `vaksum --version` prints.
"""

from ._vakhash import (Hash, UnsupportedImplementationError, __version__, algorithms_available,
                       algorithms_guaranteed, hash_many, implementation, implementations, new,
                       select_implementation, update_many, vak1280_512, vak1280_768,
                       vak1280_1024, vak1536_512, vak1536_768, vak1536_1024)

__all__ = ["Hash", "UnsupportedImplementationError", "algorithms_available",
           "algorithms_guaranteed", "file_digest", "hash_many", "implementation",
           "implementations", "new", "select_implementation", "update_many", "vak1280_512",
           "vak1280_768", "vak1280_1024", "vak1536_512", "vak1536_768", "vak1536_1024"]


def file_digest(fileobj, digest, /, *, _bufsize=2**18):
    """Hashes the contents of a binary file object, as hashlib.file_digest does.

    digest is an algorithm name or a callable returning a new hash object
    (e.g. vakhash.vak1536_1024).  fileobj is read from its current position
    to its end with readinto(); an io.BytesIO is hashed from its buffer.
    Returns the hash object.  Raises ValueError for a file object that is not
    readable in binary mode.
    """
    digestobj = new(digest) if isinstance(digest, str) else digest()
    if hasattr(fileobj, "getbuffer"):
        with fileobj.getbuffer() as view:
            digestobj.update(view)
        return digestobj
    if not (hasattr(fileobj, "readinto") and hasattr(fileobj, "readable")
            and fileobj.readable()):
        raise ValueError(f"{fileobj!r} is not a file-like object in binary mode.")
    buf = bytearray(_bufsize)
    view = memoryview(buf)
    while True:
        size = fileobj.readinto(buf)
        if size is None:
            raise BlockingIOError("I/O operation would block.")
        if size == 0:
            break
        digestobj.update(view[:size])
    return digestobj
