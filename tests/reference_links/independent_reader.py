#!/usr/bin/env python3
"""A reader of knowledge-base links written from docs/link-format.md alone.

It checks the document rather than the code: it uses nothing of the project,
only Python's standard library and the `openssl` command for AES-128-ECB, and
reads the field names and the language table out of the document itself. For
every NAME.link of the reference folder it builds the report of section 7 and
compares it with NAME.json, member by member (a note's words aside, which the
document leaves free).

    independent_reader.py DOCUMENT FOLDER
"""
import base64
import hashlib
import json
import pathlib
import re
import subprocess
import sys

BASE_URL = "https://kb.example.com/errorcode/"
LINK_KEY = "0123456789ABCDEF"


class Fault(Exception):
    def __init__(self, name, message):
        super().__init__(message)
        self.name = name


# ---------------------------------------------------------------- the document's tables


def field_names(document):
    """Key -> name, from the table of field keys."""
    names = {}
    for key, name in re.findall(r"^\| (\d+) \| `(Key\w+)` \|", document, re.MULTILINE):
        names[int(key)] = name
    return names


def language_tags(document):
    """Identifier -> tag, from the language table of section 7."""
    section = document[document.index("**Language identifiers.**"):document.index("## 8. Faults")]
    return {int(ident, 16): tag for ident, tag in re.findall(r"`0x([0-9A-F]{4})` \| `([^`]+)`", section)}


# ---------------------------------------------------------------- section 1: pasted forms


def clean_pasted(text):
    ends = " \t\r\n\f\v\"'`<>"
    text = text.strip(ends)
    text = re.sub(r"[ \t\r\n\f\v]", "", text)
    text = re.sub(r"%3[dD]", "=", text)
    text = re.split(r"[?#]", text, maxsplit=1)[0]
    match = re.match(r"(?i)https?://([^/]*)(/.*)?$", text)
    expected = re.match(r"(?i)https?://([^/]*)(/.*)$", BASE_URL)
    if match and match.group(1).lower() == expected.group(1).lower():
        rest = match.group(2) or ""
        if rest.startswith(expected.group(2)):
            return BASE_URL + rest[len(expected.group(2)):]
    return text


# ---------------------------------------------------------------- section 2: strict base64


def strict_base64(text, urlsafe):
    alphabet = "A-Za-z0-9_-" if urlsafe else "A-Za-z0-9+/"
    if len(text) % 4 != 0 or not re.fullmatch("[%s]*={0,2}" % alphabet, text):
        return None
    standard = text.translate(str.maketrans("-_", "+/")) if urlsafe else text
    try:
        data = base64.b64decode(standard, validate=True)
    except ValueError:
        return None
    # One text per byte run: the unused bits of the last character are zero.
    if base64.b64encode(data).decode() != standard:
        return None
    return data


def token_lengths_include(length):
    k = 1
    while True:
        candidate = 4 * -(-(16 * k + 16) // 3)
        if candidate == length:
            return True
        if candidate > length:
            return False
        k += 1


def ciphertext_of(token):
    if not token:
        raise Fault("truncated", "the link ends where its token should start")
    stripped = token
    for _ in range(2):
        if stripped.endswith("="):
            stripped = stripped[:-1]
    if not re.fullmatch(r"[A-Za-z0-9_-]*", stripped):
        raise Fault("not-base64url", "a character outside the alphabet")
    if not token_lengths_include(len(token)):
        raise Fault("truncated", "no token has this length")
    data = strict_base64(token, urlsafe=True)
    if data is None:
        raise Fault("not-base64url", "not strict base64url")
    cipher, trailer = data[:-16], data[-16:]
    if hashlib.md5(cipher).digest() != trailer:
        raise Fault("digest-mismatch", "the trailer is not the MD5 of the ciphertext")
    return cipher


# ---------------------------------------------------------------- section 3: AES-128-ECB


def decrypt(cipher, key):
    result = subprocess.run(
        ["openssl", "enc", "-d", "-aes-128-ecb", "-nopad", "-K", key.encode("ascii").hex()],
        input=cipher, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True)
    return result.stdout.rstrip(b"\0")


# ---------------------------------------------------------------- section 4: records

MACHINE_KEYS = {1, 2, 3, 4, 12, 13, 14}
ERROR_KEYS = [11, 8, 9, 5, 6, 10]
OPTIONAL_ERROR_KEYS = {11, 5, 6}
WORD_KEYS = {1, 2, 3, 4, 8, 9, 10, 14, 15, 18}
OPENING = re.compile(rb'(0|[1-9][0-9]{0,9})="')


def opening_at(text, at):
    match = OPENING.match(text, at)
    if not match or int(match.group(1)) > 4294967295:
        return None
    return int(match.group(1)), match.end()


def is_decimal(value):
    return re.fullmatch(rb"0|[1-9][0-9]{0,9}", value) is not None and int(value) <= 4294967295


def error_link_form(key, value):
    if key == 1:
        return b'"' not in value
    if key == 2:
        return value in (b"86", b"64")
    if key == 3:
        parts = value.split(b".")
        return len(parts) == 3 and all(is_decimal(p) for p in parts)
    if key == 4:
        return re.fullmatch(rb"0x[0-9A-F]{4}", value) is not None
    if key == 8:
        parts = value.split(b".")
        return len(parts) == 2 and all(is_decimal(p) for p in parts)
    if key in (9, 10):
        return is_decimal(value)
    if key == 11:
        return strict_base64(value.decode("latin-1"), urlsafe=True) is not None
    if key == 14:
        return re.fullmatch(rb"[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}", value) is not None
    return True


def fits_error_link(records):
    i = 0
    last = -1
    while i < len(records) and records[i][0] in MACHINE_KEYS and records[i][0] > last:
        last = records[i][0]
        i += 1
    rest = [key for key, _ in records[i:]]
    position = 0
    for key in rest:
        while position < len(ERROR_KEYS) and ERROR_KEYS[position] != key:
            if ERROR_KEYS[position] not in OPTIONAL_ERROR_KEYS:
                return False
            position += 1
        if position == len(ERROR_KEYS):
            return False
        position += 1
    # 10 comes last and is never missing.
    if position != len(ERROR_KEYS):
        return False
    return all(error_link_form(key, value) for key, value in records)


def is_code_list(value):
    return re.fullmatch(rb"0x[0-9A-F]{8}(\+0x[0-9A-F]{8})*", value) is not None


def is_log(value):
    data = strict_base64(value.decode("latin-1"), urlsafe=True)
    return data is not None and len(data) % 2 == 0


def fits_stored_record(records):
    for tail in ([], [15], [19], [15, 19]):
        if len(records) < len(tail):
            continue
        fields, after = records[:len(records) - len(tail)], records[len(records) - len(tail):]
        if [key for key, _ in after] != tail:
            continue
        keys = [key for key, _ in fields]
        if any(a >= b for a, b in zip(keys, keys[1:])):
            continue
        if any(key in WORD_KEYS and b'"' in value for key, value in fields):
            continue
        if 15 in tail and (15 in keys or not is_code_list(after[0][1])):
            continue
        if 19 in tail and not is_log(after[-1][1]):
            continue
        return True
    return False


def readings(text):
    """Every reading: (records, places where a record ends)."""
    ends = [m.start() for m in re.finditer(rb'";', text)
            if m.start() + 2 == len(text) or opening_at(text, m.start() + 2)]

    def from_position(at):
        opening = opening_at(text, at)
        if opening is None:
            return
        key, value_start = opening
        for end in ends:
            if end < value_start + 1:
                continue
            value = text[value_start:end]
            # A value of the library's word keys never holds a quote in either
            # order; such a record fits nowhere, so nothing after it is tried.
            if key in WORD_KEYS and b'"' in value:
                continue
            if end + 2 == len(text):
                yield [(key, value)], [end]
            else:
                for records, places in from_position(end + 2):
                    yield [(key, value)] + records, [end] + places

    if not text:
        yield [], []
        return
    yield from from_position(0)


def any_order_reading(text):
    """Whether the text is a run of records in any order."""
    ends = [m.start() for m in re.finditer(rb'";', text)
            if m.start() + 2 == len(text) or opening_at(text, m.start() + 2)]
    reachable = {0}
    for at in sorted(set([0] + [e + 2 for e in ends])):
        if at not in reachable or at == len(text):
            continue
        opening = opening_at(text, at)
        if opening is None:
            continue
        for end in ends:
            if end >= opening[1] + 1:
                reachable.add(end + 2)
    return len(text) in reachable


def read_records(text):
    fitting = [(records, set(places)) for records, places in readings(text)
               if fits_error_link(records) or fits_stored_record(records)]
    if not fitting:
        if text and any_order_reading(text):
            raise Fault("unknown-order", "records, but in no order the library writes")
        raise Fault("wrong-key", "not a run of records")
    every_place = set().union(*(places for _, places in fitting))
    for records, places in fitting:
        if places == every_place:
            return records
    raise Fault("ambiguous", "fitting readings split in places the others do not")


# ---------------------------------------------------------------- sections 5 and 6


def parse_blob(data):
    def text_at(at, what):
        end = data.find(b"\0", at)
        if end < 0:
            raise Fault("malformed-blob", what + " has no terminating zero")
        return data[at:end], end + 1

    def number(at, size, what):
        if at + size > len(data):
            raise Fault("malformed-blob", "ends inside " + what)
        return int.from_bytes(data[at:at + size], "little"), at + size

    if not data or data[0] != 1:
        raise Fault("malformed-blob", "no format byte 01")
    if len(data) == 1:
        raise Fault("malformed-blob", "no record after the format byte")
    records = []
    at = 1
    while at < len(data):
        code, at = number(at, 4, "a code")
        extra, at = number(at, 8, "an extra value")
        description, at = text_at(at, "a description")
        parameters = []
        while True:
            name, at = text_at(at, "a parameter name")
            if not name:
                break
            if at >= len(data):
                raise Fault("malformed-blob", "ends inside a parameter tag")
            tag = chr(data[at])
            at += 1
            if tag in "AW":
                value, at = text_at(at, "a parameter value")
            elif tag == "N":
                value, at = number(at, 8, "a number")
                value -= (1 << 64) if value >= 1 << 63 else 0
            else:
                raise Fault("malformed-blob", "unknown tag")
            parameters.append((name, tag, value))
        records.append((code, extra, description, parameters))
    return records


# ---------------------------------------------------------------- section 7: the report


def narrow_json(data):
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        return {"base64": base64.b64encode(data).decode()}


def units_json(units):
    for i, unit in enumerate(units):
        if 0xD800 <= unit <= 0xDBFF and i + 1 < len(units) and 0xDC00 <= units[i + 1] <= 0xDFFF:
            continue
        if 0xDC00 <= unit <= 0xDFFF and i > 0 and 0xD800 <= units[i - 1] <= 0xDBFF:
            continue
        if 0xD800 <= unit <= 0xDFFF:
            return {"units": list(units)}
    return b"".join(u.to_bytes(2, "little") for u in units).decode("utf-16-le")


def blob_wide_json(data):
    try:
        text = data.decode("utf-8", "surrogatepass")
    except UnicodeDecodeError:
        return {"base64": base64.b64encode(data).decode()}
    raw = text.encode("utf-16-le", "surrogatepass")
    return units_json([int.from_bytes(raw[i:i + 2], "little") for i in range(0, len(raw), 2)])


def label(key, value, tags):
    if key == 2:
        return {b"86": "32-bit", b"64": "64-bit"}.get(value)
    if key == 4 and re.fullmatch(rb"0x[0-9A-F]{4}", value):
        text = value.decode()
        tag = tags.get(int(text[2:], 16))
        return f"{text} ({tag})" if tag else text
    return None


def chain_json(records):
    return [{"code": f"0x{code:08X}", "extra": f"0x{extra:016X}", "text": blob_wide_json(description),
             "parameters": [{"name": narrow_json(name),
                             "kind": {"A": "narrow", "W": "wide", "N": "number"}[tag],
                             "value": narrow_json(value) if tag == "A" else
                             blob_wide_json(value) if tag == "W" else value}
                            for name, tag, value in parameters]}
            for code, extra, description, parameters in records]


def record_json(key, value, names, tags):
    record = {"key": key}
    if key in names:
        record["name"] = names[key]
    record["value"] = narrow_json(value)
    if (text := label(key, value, tags)) is not None:
        record["label"] = text
    if key == 11:
        data = strict_base64(value.decode("latin-1"), urlsafe=True)
        if data is None:
            record["note"] = "not an error blob: malformed-value: the value is not base64url"
        else:
            try:
                record["chain"] = chain_json(parse_blob(data))
            except Fault as fault:
                record["note"] = f"not an error blob: {fault.name}: {fault}"
    elif key == 19:
        data = strict_base64(value.decode("latin-1"), urlsafe=True)
        if data is None or len(data) % 2:
            record["note"] = "not a log: malformed-value: the value is not base64url of UTF-16LE units"
        else:
            record["log"] = units_json([int.from_bytes(data[i:i + 2], "little") for i in range(0, len(data), 2)])
    return record


def is_no_link_at_all(text):
    """Neither an address's form nor a bare token's (section 1)."""
    if "://" in text or "/errorcode/" in text:
        return False
    stripped = text[:-2] if text.endswith("==") else text[:-1] if text.endswith("=") else text
    return len(text) < 44 or not re.fullmatch(r"[A-Za-z0-9_-]*", stripped)


def report(link, names, tags):
    link = clean_pasted(link)
    if is_no_link_at_all(link):
        raise Fault("not-a-link", "neither an address nor a token")
    if "/" in link:
        if not link.startswith(BASE_URL):
            raise Fault("wrong-base-url", "another base URL")
        base, token = BASE_URL, link[len(BASE_URL):]
    else:
        base, token = "", link
    records = read_records(decrypt(ciphertext_of(token), LINK_KEY))
    return {"format": "kb_link-decoded", "version": 1, "base_url": base,
            "records": [record_json(key, value, names, tags) for key, value in records]}


# ---------------------------------------------------------------- the comparison


def without_note_words(value):
    """A note's MESSAGE is free; its prefix and fault are not."""
    if isinstance(value, dict):
        return {k: (re.match(r"not (?:an error blob|a log): [a-z-]+: ", v).group(0)
                    if k == "note" and isinstance(v, str) and re.match(r"not (?:an error blob|a log): [a-z-]+: ", v)
                    else without_note_words(v))
                for k, v in value.items()}
    if isinstance(value, list):
        return [without_note_words(v) for v in value]
    return value


def main():
    document = pathlib.Path(sys.argv[1]).read_text(encoding="utf-8")
    folder = pathlib.Path(sys.argv[2])
    names = field_names(document)
    tags = language_tags(document)
    if not names or not tags:
        print("the document holds no field-key table or no language table")
        return 1
    passed = failed = 0
    for link_file in sorted(folder.glob("*.link")):
        expected = json.loads(link_file.with_suffix(".json").read_text(encoding="utf-8"))
        try:
            got = report(link_file.read_text(encoding="utf-8"), names, tags)
        except Fault as fault:
            got = {"fault": fault.name, "message": str(fault)}
        if without_note_words(got) == without_note_words(expected):
            passed += 1
            print(f"ok     {link_file.stem}")
        else:
            failed += 1
            print(f"FAILED {link_file.stem}\n  expected {json.dumps(expected)}\n  got      {json.dumps(got)}")
    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 and passed > 0 else 1


if __name__ == "__main__":
    sys.exit(main())
