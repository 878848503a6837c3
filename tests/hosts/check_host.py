"""Runs a host in another language against an installed kb_link_c and checks it.

    check_host.py links  LANGUAGE --library FILE --kblink KBLINK --facts DIR --scratch DIR
    check_host.py layout LANGUAGE --reference PROGRAM --scratch DIR

LANGUAGE is python (examples/python) or csharp (examples/csharp, built here
with mono's mcs). `links` runs the host with only the installed library's
folder to load from, and compares its links with those kblink makes from the
same facts (the chain and product in error.json, the log in log.txt, the
record in stored_record.json): a link made from a stored record must be the
same byte for byte; a link made from the live chain differs only where each
process has its own run (key 14) and in the library file the blob names, which
must be the installed one. `layout` compares the sizes and offsets the host's
declarations get with those the C compiler gives the header (PROGRAM).

Exits with 77, which CTest reads as skipped, when mono is not installed.
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys

SKIPPED = 77
EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples")
UUID = re.compile(r"^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$")
# The product of error.json, for kblink from-raw with a record that lacks it.
PRODUCT_OPTIONS = ["--product-version", "3.2", "--build", "1187", "--product-text", "Example host",
                   "--product-number", "7"]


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


def decode(kblink, link):
    return json.loads(run([kblink, "decode", "--json", link]))


def comparable(decoded):
    """The decoded records with what belongs to one process taken out: the
    run's identifier, and the library file named by the blob (returned)."""
    records, module = [], None
    for record in decoded["records"]:
        record = json.loads(json.dumps(record))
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
    expected = run([args.kblink, "from-raw", stored, "--log", log] + PRODUCT_OPTIONS).strip()
    for how, host, env in runs:
        _, stored_link = host_links(host + ["--record", stored], env)
        expect(f"the stored record's link, library loaded {how}, is kblink's byte for byte", expected, stored_link)

    # A record the library refuses: the host reports the status in the library's words.
    damaged = os.path.join(scratch, "damaged.json")
    with open(damaged, "w", encoding="utf-8") as file:
        file.write('{"format": "kb_link-rawinfo", "version": 1, "fields": {"1": 7}}')
    result = subprocess.run(command + ["--record", damaged], capture_output=True, text=True, timeout=60,
                            env=scratch_env(scratch, library_dir))
    expect("a damaged record: exit status and message", (1, "kb_link_raw_info_load: the stored record cannot be read"),
           (result.returncode, result.stderr.strip()))
    return 0


def python_layout():
    sys.dont_write_bytecode = True
    sys.path.insert(0, os.path.join(EXAMPLES, "python"))
    import kb_link_c
    lines = [f"kb_link_status size={kb_link_c.ctypes.sizeof(kb_link_c.Status)}",
             f"kb_link_param_kind size={kb_link_c.ctypes.sizeof(kb_link_c.ParamKind)}"]
    for c_name, struct in (("kb_link_product", kb_link_c.Product), ("kb_link_param", kb_link_c.Param),
                           ("kb_link_error_record", kb_link_c.ErrorRecord)):
        lines.append(f"{c_name} size={kb_link_c.ctypes.sizeof(struct)}")
        for name, _ in struct._fields_:
            member = getattr(struct, name)
            lines.append(f"{c_name}.{name} offset={member.offset} size={member.size}")
    return "\n".join(lines) + "\n"


def check_layout(args):
    if args.language == "python":
        layout = python_layout()
    else:
        command = build_csharp(args.scratch, [os.path.join(os.path.dirname(os.path.abspath(__file__)), "LayoutDump.cs"),
                                              os.path.join(EXAMPLES, "csharp", "KbLinkC.cs")],
                               "layout_dump.exe", main="LayoutDump")
        if command is None:
            return SKIPPED
        layout = run(command, env=scratch_env(args.scratch))
    expect("every struct's size and every member's offset and size are the C compiler's",
           run([args.reference]).splitlines(), layout.splitlines())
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
    layout = commands.add_parser("layout")
    layout.add_argument("language", choices=["python", "csharp"])
    layout.add_argument("--reference", required=True, help="the program that prints the C compiler's layout")
    layout.add_argument("--scratch", required=True)
    args = parser.parse_args()

    shutil.rmtree(args.scratch, ignore_errors=True)
    os.makedirs(args.scratch)
    try:
        return check_links(args) if args.command == "links" else check_layout(args)
    except Failure as failure:
        print(f"FAIL  {failure}")
        return 1


if __name__ == "__main__":
    sys.exit(main())
