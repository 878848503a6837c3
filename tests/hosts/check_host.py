"""Runs a host in another language against an installed kb_link_c and checks it.

    check_host.py links        LANGUAGE --library FILE --kblink KBLINK --facts DIR --scratch DIR
    check_host.py declarations LANGUAGE --library FILE --layout PROGRAM --header FILE --scratch DIR

LANGUAGE is python (examples/python) or csharp (examples/csharp, built here
with mono's mcs). `links` runs the host with only the installed library's
folder to load from, and compares its links with those kblink makes from the
same facts (the chain and product in error.json, the log in log.txt, the
record in stored_record.json): a link made from a stored record must be the
same byte for byte; a link made from the live chain differs only where each
process has its own run (key 14) and in the library file the blob names, which
must be the installed one. `declarations` compares the sizes and offsets the
host's structs get with those the C compiler gives the header's (PROGRAM), and
the parameter and return types of every function the host declares with the
header's prototype of it.

Exits with 77, which CTest reads as skipped, when mono is not installed.
"""
import argparse
import copy
import json
import os
import re
import shutil
import subprocess
import sys

SKIPPED = 77
EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples")
UUID = re.compile(r"^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$")


class Failure(Exception):
    pass


def expect(what, expected, actual):
    if expected != actual:
        raise Failure(f"{what}:\n  expected {expected!r}\n  got      {actual!r}")
    print(f"ok    {what}")


def run(command, env=None):
    result = subprocess.run(command, capture_output=True, text=True, env=env, timeout=60)
    if result.returncode != 0:
        raise Failure(f"{' '.join(command)} exited with {result.returncode}:\n{result.stderr}")
    return result.stdout


def scratch_env(scratch, library_dir=None):
    """The environment of a host run: nothing to load from but `library_dir`, and nothing written outside `scratch`."""
    env = {name: value for name, value in os.environ.items() if name != "LD_LIBRARY_PATH"}
    env["HOME"] = scratch
    env["PYTHONDONTWRITEBYTECODE"] = "1"
    if library_dir:
        env["LD_LIBRARY_PATH"] = library_dir
    return env


def build_csharp(scratch, sources, name, main=None):
    """Compiles C# sources with mcs into the scratch folder; None when mono is not installed."""
    mcs, mono = shutil.which("mcs"), shutil.which("mono")
    if not mcs or not mono:
        print("skipped: mono is not installed (mono-mcs and mono-runtime; scripts/setup-linux.sh installs them)")
        return None
    program = os.path.join(scratch, name)
    command = [mcs, "-warn:4", "-warnaserror", "-nologo", f"-out:{program}"]
    if main:
        command.append(f"-main:{main}")
    run(command + sources, env=scratch_env(scratch))
    return [mono, program]


def host_command(language, scratch):
    csharp = os.path.join(EXAMPLES, "csharp")
    if language == "python":
        return [sys.executable, "-B", os.path.join(EXAMPLES, "python", "host.py")]
    command = build_csharp(scratch, [os.path.join(csharp, "KbLinkC.cs"), os.path.join(csharp, "Host.cs")],
                           "kb_link_host.exe")
    if command:
        shutil.copy(os.path.join(csharp, "kb_link_host.exe.config"), scratch)
    return command


def host_links(command, env):
    output = run(command, env=env)
    links = dict(re.findall(r"^link for the (error|record): +(\S+)$", output, re.MULTILINE))
    if set(links) != {"error", "record"}:
        raise Failure(f"the host printed not both links:\n{output}")
    return links["error"], links["record"]


def product_options(error_file):
    """kblink's options for the product of an error document, for a stored record that lacks it."""
    with open(error_file, encoding="utf-8") as file:
        product = json.load(file)["product"]
    return ["--product-version", product["version"], "--build", str(product["build"]),
            "--product-text", product["text"], "--product-number", str(product["number"])]


def decode(kblink, link):
    return json.loads(run([kblink, "decode", "--json", link]))


def comparable(decoded):
    """The decoded records with what belongs to one process taken out: the
    run's identifier, and the library file named by the blob (returned)."""
    records, module = [], None
    for record in decoded["records"]:
        record = copy.deepcopy(record)
        if record["key"] == 14:
            if not UUID.match(record["value"]):
                raise Failure(f"key 14 is not a version-4 UUID: {record['value']!r}")
            record["value"] = "(this run)"
        if record["key"] == 11:
            del record["value"]
            for param in record["chain"][0]["parameters"]:
                if param["name"] == "$module":
                    module, param["value"] = param["value"], "(the library file)"
        records.append(record)
    return records, module


def check_links(args):
    scratch = args.scratch
    command = host_command(args.language, scratch)
    if command is None:
        return SKIPPED
    library_dir = os.path.dirname(args.library)
    facts = lambda name: os.path.join(args.facts, name)
    log = facts("log.txt")

    print(f"==> the host, loading {os.path.basename(args.library)} by name from {library_dir} alone")
    captured = os.path.join(scratch, "captured.json")
    error_link, record_link = host_links(command + ["--save", captured], scratch_env(scratch, library_dir))

    host_records, module = comparable(decode(args.kblink, error_link))
    kblink_records, _ = comparable(decode(args.kblink, run([args.kblink, "link", "--input", facts("error.json")])))
    expect("the link for the error carries what kblink's does", kblink_records, host_records)
    expect("its blob names the installed library", os.path.realpath(args.library),
           os.path.realpath(module or ""))

    expect("the captured record's link is kblink's for that record, byte for byte",
           run([args.kblink, "from-raw", captured, "--log", log]).strip(), record_link)
    reference = os.path.join(scratch, "kblink_captured.json")
    run([args.kblink, "capture", "--input", facts("error.json"), "-o", reference])
    with open(captured, encoding="utf-8") as host_file, open(reference, encoding="utf-8") as kblink_file:
        host_record, kblink_record = json.load(host_file), json.load(kblink_file)
    for record in (host_record, kblink_record):
        if not UUID.match(record["fields"].pop("14", "")):
            raise Failure("a captured record has no run identifier (key 14)")
    expect("the captured record is kblink's, but for the run", kblink_record, host_record)

    stored = facts("stored_record.json")
    runs = [("by name", command, scratch_env(scratch, library_dir))]
    if args.language == "python":
        runs.append(("by path", command + ["--library", args.library], scratch_env(scratch)))
    expected = run([args.kblink, "from-raw", stored, "--log", log] + product_options(facts("error.json"))).strip()
    for how, host, env in runs:
        _, stored_link = host_links(host + ["--record", stored], env)
        expect(f"the stored record's link, library loaded {how}, is kblink's byte for byte", expected, stored_link)

    # A record the library refuses: the host reports the status and the reason
    # in the library's words, the reason naming the faulty member.
    damaged = os.path.join(scratch, "damaged.json")
    with open(damaged, "w", encoding="utf-8") as file:
        file.write('{"format": "kb_link-rawinfo", "version": 1, "fields": {"1": 7}}')
    result = subprocess.run(command + ["--record", damaged], capture_output=True, text=True, timeout=60,
                            env=scratch_env(scratch, library_dir))
    expect("a damaged record: exit status and message", (1, "kb_link_raw_info_load: the stored record cannot be read"
                                                            " (fields.1: expected a string or {\"base64\": \"...\"}"
                                                            " with standard padded base64)"),
           (result.returncode, result.stderr.strip()))
    return 0


def header_prototypes(header):
    """name -> "name(parameter types) -> return type Cdecl", from the header's text.

    A type is written as the call passes it: `const` dropped, an enum as the
    integer it is passed as, then one star for each level of pointer."""
    with open(header, encoding="utf-8") as file:
        text = file.read()
    enums = set(re.findall(r"typedef enum \w+ \{[^}]*\} (\w+);", text))

    def c_type(declaration):
        declaration = declaration.replace("const ", "").strip()
        match = re.fullmatch(r"(\w+)\s*(\**)\s*\w*", declaration)
        if not match:
            raise Failure(f"cannot read the header's type {declaration!r}")
        base, stars = match.groups()
        base = {"uint16_t": "uint16"}.get(base, "int32" if base in enums else base)
        return base + stars

    prototypes = {}
    pattern = r"^KB_LINK_C_API (.+?) KB_LINK_C_CALL (\w+)\((.*?)\);"
    for result, name, parameters in re.findall(pattern, text, re.MULTILINE | re.DOTALL):
        parameters = [] if parameters.strip() in ("", "void") else parameters.split(",")
        prototypes[name] = f"{name}({', '.join(c_type(p) for p in parameters)}) -> {c_type(result)} Cdecl"
    return prototypes


def matches(header_type, host_type):
    """Whether the host passes what the header asks for: a host's untyped
    pointer (void*, C#'s IntPtr) stands for a pointer to anything."""
    if header_type == host_type:
        return True
    stars = len(host_type) - len(host_type.rstrip("*"))
    return (host_type.rstrip("*") == "void" and stars > 0
            and len(header_type) - len(header_type.rstrip("*")) == stars)


def check_prototypes(header, host_lines):
    expected = header_prototypes(header)
    pattern = re.compile(r"^(\w+)\((.*)\) -> (\S+) (\w+)$")
    declared = [line for line in host_lines if "(" in line]
    if not declared:
        raise Failure("the host declares no function")
    for line in declared:
        name, parameters, result, convention = pattern.match(line).groups()
        if name not in expected:
            raise Failure(f"the host declares {name}, which the header does not have")
        want_name, want_parameters, want_result, want_convention = pattern.match(expected[name]).groups()
        want, have = want_parameters.split(", "), parameters.split(", ")
        if (len(want) != len(have) or not all(map(matches, want + [want_result], have + [result]))
                or convention != want_convention):
            raise Failure(f"{name}:\n  the header: {expected[name]}\n  the host:   {line}")
    print(f"ok    the {len(declared)} functions the host declares take and answer the header's types")


def python_declarations(library):
    """The Python host's declarations, in the lines the C# host's Declarations.cs prints."""
    sys.dont_write_bytecode = True
    sys.path.insert(0, os.path.join(EXAMPLES, "python"))
    import ctypes
    import kb_link_c
    structs = {kb_link_c.Product: "kb_link_product", kb_link_c.Param: "kb_link_param",
               kb_link_c.ErrorRecord: "kb_link_error_record", kb_link_c.RawInfo: "kb_link_raw_info"}
    scalars = {ctypes.c_char_p: "char*", ctypes.c_void_p: "void*", ctypes.c_size_t: "size_t",
               ctypes.c_char: "char", ctypes.c_uint16: "uint16", None: "void",
               ctypes.c_int32: "int32"}

    def c_type(t):
        if t in scalars:
            return scalars[t]
        if t in structs:
            return structs[t]
        if issubclass(t, ctypes._Pointer):
            return c_type(t._type_) + "*"
        return t.__name__

    lines = [f"kb_link_status size={ctypes.sizeof(kb_link_c.Status)}",
             f"kb_link_param_kind size={ctypes.sizeof(kb_link_c.ParamKind)}"]
    for struct in (kb_link_c.Product, kb_link_c.Param, kb_link_c.ErrorRecord):
        lines.append(f"{structs[struct]} size={ctypes.sizeof(struct)}")
        for name, _ in struct._fields_:
            member = getattr(struct, name)
            lines.append(f"{structs[struct]}.{name} offset={member.offset} size={member.size}")
    loaded = kb_link_c.Library(library)
    for name in sorted(kb_link_c.PROTOTYPES):
        function = getattr(loaded.c, name)
        convention = "Cdecl" if function._flags_ & ctypes._FUNCFLAG_CDECL else "StdCall"
        parameters = ", ".join(c_type(t) for t in function.argtypes)
        lines.append(f"{name}({parameters}) -> {c_type(function.restype)} {convention}")
    return lines


def check_declarations(args):
    if args.language == "python":
        lines = python_declarations(args.library)
    else:
        command = build_csharp(args.scratch, [os.path.join(os.path.dirname(os.path.abspath(__file__)), "Declarations.cs"),
                                              os.path.join(EXAMPLES, "csharp", "KbLinkC.cs")],
                               "declarations.exe", main="Declarations")
        if command is None:
            return SKIPPED
        lines = run(command, env=scratch_env(args.scratch)).splitlines()
    expect("every struct's size and every member's offset and size are the C compiler's",
           run([args.layout]).splitlines(), [line for line in lines if "(" not in line])
    check_prototypes(args.header, lines)
    return 0


def main():
    parser = argparse.ArgumentParser()
    commands = parser.add_subparsers(dest="command", required=True)
    links = commands.add_parser("links")
    links.add_argument("language", choices=["python", "csharp"])
    links.add_argument("--library", required=True, help="the installed libkb_link_c.so.1")
    links.add_argument("--kblink", required=True)
    links.add_argument("--facts", required=True, help="the folder of error.json, log.txt and stored_record.json")
    links.add_argument("--scratch", required=True)
    declarations = commands.add_parser("declarations")
    declarations.add_argument("language", choices=["python", "csharp"])
    declarations.add_argument("--library", required=True, help="the installed libkb_link_c.so.1")
    declarations.add_argument("--layout", required=True, help="the program that prints the C compiler's layout")
    declarations.add_argument("--header", required=True, help="kb_link_c.h")
    declarations.add_argument("--scratch", required=True)
    args = parser.parse_args()

    shutil.rmtree(args.scratch, ignore_errors=True)
    os.makedirs(args.scratch)
    try:
        return check_links(args) if args.command == "links" else check_declarations(args)
    except Failure as failure:
        print(f"FAIL  {failure}")
        return 1


if __name__ == "__main__":
    sys.exit(main())
