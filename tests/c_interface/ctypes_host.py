"""A scripting host of kb_link_c: Python's ctypes, the standard library only.

    ctypes_host.py LIBRARY KBLINK BASE_URL KEY

Makes a link for a two-record chain, captures and saves a record, checks a
refused argument, and has `kblink decode --json` read the link back.
"""
import ctypes
import json
import subprocess
import sys


class Product(ctypes.Structure):
    _fields_ = [("struct_size", ctypes.c_uint32),
                ("version_major", ctypes.c_uint32), ("version_minor", ctypes.c_uint32),
                ("version_build", ctypes.c_uint32),
                ("product_text", ctypes.c_char_p),
                ("product_number", ctypes.c_uint32),
                ("product_extra_text", ctypes.c_char_p)]


class Param(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p),
                ("kind", ctypes.c_int),
                ("narrow", ctypes.c_char_p), ("narrow_length", ctypes.c_size_t),
                ("wide", ctypes.POINTER(ctypes.c_uint16)), ("wide_length", ctypes.c_size_t),
                ("number", ctypes.c_int64)]


class ErrorRecord(ctypes.Structure):
    _fields_ = [("code", ctypes.c_uint32),
                ("extra", ctypes.c_uint64),
                ("description", ctypes.POINTER(ctypes.c_uint16)), ("description_length", ctypes.c_size_t),
                ("params", ctypes.POINTER(Param)), ("param_count", ctypes.c_size_t)]


OK, INVALID_ARGUMENT = 0, 1
NARROW, WIDE, NUMBER = 0, 1, 2


def utf16_units(text):
    data = text.encode("utf-16-le")
    units = (ctypes.c_uint16 * (len(data) // 2)).from_buffer_copy(data)
    return units, len(units)


def load(path):
    lib = ctypes.CDLL(path)
    status, text_out = ctypes.c_int, ctypes.POINTER(ctypes.c_void_p)
    lib.kb_link_link_by_error.argtypes = [ctypes.POINTER(ErrorRecord), ctypes.c_size_t,
                                          ctypes.POINTER(Product), text_out]
    lib.kb_link_link_by_error.restype = status
    lib.kb_link_capture.argtypes = [ctypes.POINTER(ErrorRecord), ctypes.c_size_t,
                                    ctypes.POINTER(Product), ctypes.POINTER(ctypes.c_void_p)]
    lib.kb_link_capture.restype = status
    lib.kb_link_raw_info_save.argtypes = [ctypes.c_void_p, text_out]
    lib.kb_link_raw_info_save.restype = status
    lib.kb_link_raw_info_free.argtypes = [ctypes.c_void_p]
    lib.kb_link_raw_info_free.restype = None
    lib.kb_link_free.argtypes = [ctypes.c_void_p]
    lib.kb_link_free.restype = None
    lib.kb_link_status_text.argtypes = [ctypes.c_int]
    lib.kb_link_status_text.restype = ctypes.c_char_p
    lib.kb_link_last_error.argtypes = []
    lib.kb_link_last_error.restype = ctypes.c_char_p
    lib.kb_link_version.argtypes = []
    lib.kb_link_version.restype = ctypes.c_uint32
    lib.kb_link_version_text.argtypes = []
    lib.kb_link_version_text.restype = ctypes.c_char_p
    return lib


def take_text(lib, pointer):
    """Copies a text the library returned and frees it with the library's own function."""
    text = ctypes.string_at(pointer.value).decode("ascii")
    lib.kb_link_free(pointer)
    return text


def check(what, expected, actual):
    if expected != actual:
        sys.exit(f"FAIL {what}: expected {expected!r}, got {actual!r}")
    print(f"ok    {what}")


def main():
    library, kblink, base_url, key = sys.argv[1:5]
    lib = load(library)

    description, description_length = utf16_units("Disk is full on D:")
    path, path_length = utf16_units("D:\\data\\r\u00e9sum\u00e9.txt")
    params = (Param * 2)(Param(name=b"path", kind=WIDE, wide=path, wide_length=path_length),
                         Param(name=b"size", kind=NUMBER, number=4096))
    chain = (ErrorRecord * 2)(ErrorRecord(code=0x1A, description=description,
                                          description_length=description_length,
                                          params=params, param_count=2),
                              ErrorRecord(code=5, extra=2**64 - 1))
    product = Product(struct_size=ctypes.sizeof(Product), version_major=12, version_minor=5,
                      version_build=4021, product_text=b"Scripted", product_number=7)

    link = ctypes.c_void_p()
    check("link by error", OK, lib.kb_link_link_by_error(chain, 2, ctypes.byref(product), ctypes.byref(link)))
    link_text = take_text(lib, link)
    check("the link starts with the base URL", base_url, link_text[:len(base_url)])

    decoded = json.loads(subprocess.run([kblink, "decode", "--json", "--base-url", base_url, "--key", key,
                                         link_text], check=True, capture_output=True, text=True).stdout)
    records = {record["key"]: record for record in decoded["records"]}
    check("product text", "Scripted", records[5]["value"])
    check("version", "12.5", records[8]["value"])
    blob = records[11]["chain"]
    check("codes", ["0x0000001A", "0x00000005"], [record["code"] for record in blob])
    check("extra", "0xFFFFFFFFFFFFFFFF", blob[1]["extra"])
    check("description", "Disk is full on D:", blob[0]["text"])
    head_params = [(p["name"], p["kind"], p["value"]) for p in blob[0]["parameters"] if p["name"] != "$module"]
    check("parameters", [("path", "wide", "D:\\data\\r\u00e9sum\u00e9.txt"), ("size", "number", 4096)], head_params)

    info = ctypes.c_void_p()
    check("capture", OK, lib.kb_link_capture(chain, 2, ctypes.byref(product), ctypes.byref(info)))
    saved = ctypes.c_void_p()
    check("save", OK, lib.kb_link_raw_info_save(info, ctypes.byref(saved)))
    lib.kb_link_raw_info_free(info)
    record = json.loads(take_text(lib, saved))
    check("saved record format", ("kb_link-rawinfo", 1), (record["format"], record["version"]))
    check("saved codes", "0x0000001A+0x00000005", record["codes"])

    bad = Product(struct_size=ctypes.sizeof(Product) - 4)
    check("a wrong struct_size", INVALID_ARGUMENT,
          lib.kb_link_link_by_error(None, 0, ctypes.byref(bad), ctypes.byref(link)))
    check("its text", b"invalid argument", lib.kb_link_status_text(INVALID_ARGUMENT))
    size = ctypes.sizeof(Product)
    check("its reason", f"kb_link_link_by_error: product->struct_size is {size - 4}, "
                        f"not sizeof(kb_link_product), {size}".encode(), lib.kb_link_last_error())
    check("link by error once more", OK, lib.kb_link_link_by_error(None, 0, ctypes.byref(product), ctypes.byref(link)))
    take_text(lib, link)
    check("no reason after a success", None, lib.kb_link_last_error())

    version = lib.kb_link_version()
    check("the version as text", f"{version // 10000}.{version // 100 % 100}.{version % 100}".encode(),
          lib.kb_link_version_text())


if __name__ == "__main__":
    main()
