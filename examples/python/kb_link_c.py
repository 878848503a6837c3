"""kb_link_c for Python: the C interface of kb_link through ctypes, the standard library only.

The structures and the function prototypes below follow include/kb_link_c.h
member for member, so that ctypes lays them out and calls them exactly as a C
compiler would. Every text the library returns is copied into a Python object
and given back to the library's own kb_link_free at once; a stored record is a
StoredRecord, which frees itself with kb_link_raw_info_free when it is closed.
"""
import ctypes
import sys
from dataclasses import dataclass, field
from typing import List, Optional, Sequence, Tuple, Union

# The run-time name, which a runtime-only install provides (the development
# link libkb_link_c.so is not part of it), found by the loader's own search:
# LD_LIBRARY_PATH and the system's folders. Python on Windows searches neither
# PATH nor the current folder, so there a path is given, or the DLL's folder
# added with os.add_dll_directory.
DEFAULT_LIBRARY = "kb_link_c.dll" if sys.platform == "win32" else "libkb_link_c.so.1"

# kb_link_status
OK = 0
ERROR_INVALID_ARGUMENT = 1
ERROR_NO_MEMORY = 2
ERROR_BAD_RECORD = 3
ERROR_INTERNAL = 4

# kb_link_param_kind
PARAM_NARROW = 0
PARAM_WIDE = 1
PARAM_NUMBER = 2

# A C enum is passed and stored as an int.
Status = ctypes.c_int
ParamKind = ctypes.c_int


class Product(ctypes.Structure):
    """kb_link_product."""
    _fields_ = [("struct_size", ctypes.c_uint32),
                ("version_major", ctypes.c_uint32),
                ("version_minor", ctypes.c_uint32),
                ("version_build", ctypes.c_uint32),
                ("product_text", ctypes.c_char_p),
                ("product_number", ctypes.c_uint32),
                ("product_extra_text", ctypes.c_char_p)]


class Param(ctypes.Structure):
    """kb_link_param."""
    _fields_ = [("name", ctypes.c_char_p),
                ("kind", ParamKind),
                ("narrow", ctypes.c_char_p),
                ("narrow_length", ctypes.c_size_t),
                ("wide", ctypes.POINTER(ctypes.c_uint16)),
                ("wide_length", ctypes.c_size_t),
                ("number", ctypes.c_int64)]


class ErrorRecord(ctypes.Structure):
    """kb_link_error_record."""
    _fields_ = [("code", ctypes.c_uint32),
                ("extra", ctypes.c_uint64),
                ("description", ctypes.POINTER(ctypes.c_uint16)),
                ("description_length", ctypes.c_size_t),
                ("params", ctypes.POINTER(Param)),
                ("param_count", ctypes.c_size_t)]


class RawInfo(ctypes.Structure):
    """kb_link_raw_info: opaque, only ever handled through a pointer."""


# The library's outputs: char** and kb_link_raw_info**.
TextOut = ctypes.POINTER(ctypes.POINTER(ctypes.c_char))
RawInfoOut = ctypes.POINTER(ctypes.POINTER(RawInfo))

PROTOTYPES = {
    "kb_link_link_by_error": (Status, [ctypes.POINTER(ErrorRecord), ctypes.c_size_t,
                                       ctypes.POINTER(Product), TextOut]),
    "kb_link_capture": (Status, [ctypes.POINTER(ErrorRecord), ctypes.c_size_t,
                                 ctypes.POINTER(Product), RawInfoOut]),
    "kb_link_link_by_raw_info": (Status, [ctypes.POINTER(RawInfo), ctypes.POINTER(ctypes.c_uint16),
                                          ctypes.c_size_t, ctypes.POINTER(Product), TextOut]),
    "kb_link_raw_info_save": (Status, [ctypes.POINTER(RawInfo), TextOut]),
    "kb_link_raw_info_load": (Status, [ctypes.c_char_p, ctypes.c_size_t, RawInfoOut]),
    "kb_link_raw_info_free": (None, [ctypes.POINTER(RawInfo)]),
    "kb_link_free": (None, [ctypes.c_void_p]),
    "kb_link_status_text": (ctypes.c_char_p, [Status]),
    "kb_link_last_error": (ctypes.c_char_p, []),
}


class KbLinkError(Exception):
    """A call that did not answer KB_LINK_OK."""

    def __init__(self, function: str, status: int, text: str, reason: Optional[str]):
        # The reason names the call itself first; the message names it once.
        detail = reason[len(function) + 2:] if reason and reason.startswith(function + ": ") else reason
        super().__init__(f"{function}: {text}" + (f" ({detail})" if detail else ""))
        self.function = function
        self.status = status
        self.reason = reason


# A parameter's value chooses its kind: bytes are narrow text (sent as they
# are), str is wide text (sent as UTF-16), int is a signed 64-bit number.
ParamValue = Union[bytes, str, int]


@dataclass
class ErrorEntry:
    """One record of an error chain, as a host describes it."""
    code: int
    text: str = ""
    extra: int = 0
    params: List[Tuple[str, ParamValue]] = field(default_factory=list)


@dataclass
class ProductInfo:
    version_major: int = 0
    version_minor: int = 0
    version_build: int = 0
    text: bytes = b""
    number: int = 0
    extra_text: bytes = b""


def utf16_units(text: str):
    """The text's UTF-16 code units as a C array, and their count."""
    data = text.encode("utf-16-le", "surrogatepass")
    count = len(data) // 2
    return (ctypes.c_uint16 * count).from_buffer_copy(data), count


class _Chain:
    """An error chain laid out as the C structures, with every buffer they point into kept alive."""

    def __init__(self, entries: Sequence[ErrorEntry]):
        self._buffers = []
        self.count = len(entries)
        self.records = (ErrorRecord * self.count)()
        for record, entry in zip(self.records, entries):
            record.code = entry.code
            record.extra = entry.extra
            if entry.text:
                record.description, record.description_length = self._keep(utf16_units(entry.text))
            if entry.params:
                params = (Param * len(entry.params))()
                self._buffers.append(params)
                for param, (name, value) in zip(params, entry.params):
                    self._fill_param(param, name, value)
                record.params = params
                record.param_count = len(entry.params)

    def _keep(self, pair):
        self._buffers.append(pair[0])
        return pair

    def _fill_param(self, param: Param, name: str, value: ParamValue):
        param.name = name.encode("utf-8")
        if isinstance(value, bytes):
            param.kind = PARAM_NARROW
            param.narrow = value
            param.narrow_length = len(value)
        elif isinstance(value, str):
            param.kind = PARAM_WIDE
            param.wide, param.wide_length = self._keep(utf16_units(value))
        elif isinstance(value, int):
            param.kind = PARAM_NUMBER
            param.number = value
        else:
            raise TypeError(f"parameter {name}: bytes, str or int, not {type(value).__name__}")

    def pointer(self):
        return self.records if self.count else None


def _product(info: ProductInfo) -> Product:
    return Product(struct_size=ctypes.sizeof(Product),
                   version_major=info.version_major, version_minor=info.version_minor,
                   version_build=info.version_build, product_text=info.text,
                   product_number=info.number, product_extra_text=info.extra_text)


class StoredRecord:
    """A kb_link_raw_info the library made; close() (or `with`) frees it."""

    def __init__(self, library: "Library", pointer):
        self._library = library
        self.pointer = pointer

    def close(self):
        if self.pointer:
            self._library.c.kb_link_raw_info_free(self.pointer)
            self.pointer = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class Library:
    """The loaded C library with every function declared."""

    def __init__(self, name_or_path: str = DEFAULT_LIBRARY):
        self.c = ctypes.CDLL(name_or_path)
        for name, (restype, argtypes) in PROTOTYPES.items():
            function = getattr(self.c, name)
            function.restype = restype
            function.argtypes = argtypes

    def status_text(self, status: int) -> str:
        return self.c.kb_link_status_text(status).decode("ascii")

    def _check(self, function: str, status: int):
        if status != OK:
            # Read at once: the reason is this thread's, until its next call.
            reason = self.c.kb_link_last_error()
            raise KbLinkError(function, status, self.status_text(status),
                              reason.decode("utf-8", "replace") if reason else None)

    def _take_text(self, pointer, encoding: str) -> str:
        """Copies a text the library returned, then frees it with the library's own function."""
        try:
            return ctypes.string_at(pointer).decode(encoding)
        finally:
            self.c.kb_link_free(pointer)

    def link_by_error(self, chain: Sequence[ErrorEntry], product: ProductInfo) -> str:
        records, link = _Chain(chain), ctypes.POINTER(ctypes.c_char)()
        c_product = _product(product)
        self._check("kb_link_link_by_error",
                    self.c.kb_link_link_by_error(records.pointer(), records.count,
                                                 ctypes.byref(c_product), ctypes.byref(link)))
        return self._take_text(link, "ascii")

    def capture(self, chain: Sequence[ErrorEntry], product: ProductInfo) -> StoredRecord:
        records, info = _Chain(chain), ctypes.POINTER(RawInfo)()
        c_product = _product(product)
        self._check("kb_link_capture",
                    self.c.kb_link_capture(records.pointer(), records.count,
                                           ctypes.byref(c_product), ctypes.byref(info)))
        return StoredRecord(self, info)

    def link_by_raw_info(self, record: StoredRecord, log: Optional[str], product: ProductInfo) -> str:
        """The link for a record; a log of None keeps the record's own."""
        units, count = utf16_units(log) if log is not None else (None, 0)
        link = ctypes.POINTER(ctypes.c_char)()
        c_product = _product(product)
        self._check("kb_link_link_by_raw_info",
                    self.c.kb_link_link_by_raw_info(record.pointer, units, count,
                                                    ctypes.byref(c_product), ctypes.byref(link)))
        return self._take_text(link, "ascii")

    def save(self, record: StoredRecord) -> str:
        json = ctypes.POINTER(ctypes.c_char)()
        self._check("kb_link_raw_info_save", self.c.kb_link_raw_info_save(record.pointer, ctypes.byref(json)))
        return self._take_text(json, "utf-8")

    def load(self, json: Union[str, bytes]) -> StoredRecord:
        data = json.encode("utf-8") if isinstance(json, str) else json
        info = ctypes.POINTER(RawInfo)()
        self._check("kb_link_raw_info_load", self.c.kb_link_raw_info_load(data, len(data), ctypes.byref(info)))
        return StoredRecord(self, info)
