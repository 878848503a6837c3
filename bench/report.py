#!/usr/bin/env python3
"""The benchmark table of scripts/bench.sh, from Google Benchmark's JSON files.

Every figure is the median over all repetitions of all runs of one program.
"new" is kb_link_bench built from this tree; "so" and "dll" are
kb_link_host_bench through libkb_link.so and through kb_link.dll under Wine,
"old" the same host source through the reference library's libkb_link.so,
"so32" through a 32-bit Linux build of this tree's libkb_link.so. "ab" is
kb_link_ab_bench, the reference library and this tree's in one process, and
"scaling" kb_link_bench's scaling ranges on their own, "c" and "c-old"
kb_link_c_bench of this tree and of the reference, the C interface and the
C++ operations from the same objects in one program. Each row says which
target it checks and whether the figures meet it.
"""

import argparse
import json
import statistics
import sys

UNIT = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


class Runs:
    """The repetitions of each benchmark across a set of JSON files."""

    def __init__(self, paths):
        self.times = {}
        self.counters = {}
        self.context = {}
        failed = set()
        for path in paths or []:
            with open(path) as f:
                report = json.load(f)
            self.context = report.get("context", self.context)
            for b in report["benchmarks"]:
                if b.get("error_occurred"):
                    # A floor that gives a different link, or a call that changed
                    # its input, would compare different work.
                    failed.add(f"{b['run_name']}: {b.get('error_message', '')}")
                    continue
                if b.get("run_type") != "iteration":
                    continue
                name = b["run_name"]
                self.times.setdefault(name, []).append(b["real_time"] * UNIT[b["time_unit"]])
                self.counters.setdefault(name, b)
        if failed:
            sys.exit("benchmarks failed:\n  " + "\n  ".join(sorted(failed)))
        self.present = bool(paths)

    def ns(self, name):
        t = self.times.get(name)
        return statistics.median(t) if t else None

    def counter(self, name, key):
        b = self.counters.get(name)
        return None if b is None else b.get(key)


def time_text(t):
    if t is None:
        return "—"
    if t < 1e5:
        return f"{t:,.0f} ns"
    if t < 1e8:
        return f"{t / 1e3:,.1f} µs"
    return f"{t / 1e6:,.1f} ms"


def bytes_text(b):
    return "—" if b is None else f"{b:,.0f} B"


def count_text(c):
    return "—" if c is None else f"{c:g}"


def ratio(a, b):
    return None if a is None or b is None or b == 0 else a / b


class Table:
    def __init__(self, title, columns):
        self.title = title
        self.columns = columns
        self.rows = []

    def add(self, *cells):
        self.rows.append(cells)

    def print(self):
        print(f"\n### {self.title}\n")
        print("| " + " | ".join(self.columns) + " |")
        print("|" + "|".join("---:" if c not in ("Figure", "Target", "Met") else "---" for c in self.columns) + "|")
        for r in self.rows:
            print("| " + " | ".join(r) + " |")


missed = []


def verdict(figure, value, check):
    if value is None or check is None:
        return "—"
    if check(value):
        return "yes"
    missed.append(figure)
    return "**no**"


def at_most(limit):
    return lambda r: r <= limit


def at_least(limit):
    return lambda r: r >= limit


def per_link_byte_ratio(a_runs, b_runs, name):
    """a / b for one benchmark, per link byte where both made links: the two
    programs may run from different folders, and their error links name them."""
    a = ratio(a_runs.ns(name), a_runs.counter(name, "link_bytes"))
    b = ratio(b_runs.ns(name), b_runs.counter(name, "link_bytes"))
    return ratio(a, b) if a is not None and b is not None else ratio(a_runs.ns(name), b_runs.ns(name))


def old_and_new(so, old):
    table = Table("Old library and new, the same host source through each .so (time: new / old)",
                  ["Figure", "Old", "New", "Ratio", "Target", "Met"])
    cases = [(f"BM_HostGetLinkByRawInfo/{s}", f"GetLinkByRawInfo, {s} B query", limit)
             for s, limit in ((512, 0.95), (2048, 0.90), (65536, 0.90))]
    cases += [("BM_HostGetLinkByErrorTypical", "GetLinkByError, typical chain", 0.95),
              ("BM_HostGetLinkByErrorLong", "GetLinkByError, long chain", None),
              ("BM_HostGetRawInfoByError", "GetRawInfoByError, typical chain", None)]
    for name, label, limit in cases:
        r = per_link_byte_ratio(so, old, name)
        target = "—" if limit is None else f"≤ {limit:.2f}"
        table.add(label, time_text(old.ns(name)), time_text(so.ns(name)), "—" if r is None else f"{r:.3f}",
                  target, verdict(label, r, None if limit is None else at_most(limit)))
    table.print()


def heap(so, old):
    table = Table("Heap per call, the same host source through each .so (the counting allocator of the host program)",
                  ["Figure", "Old", "New", "Target", "Met"])
    for size in (512, 2048, 65536):
        name = f"BM_HostGetLinkByRawInfo/{size}"
        over = lambda runs: None if runs.counter(name, "peak_heap") is None else (
            runs.counter(name, "peak_heap") - runs.counter(name, "link_bytes"))
        link = so.counter(name, "link_bytes")
        label = f"GetLinkByRawInfo/{size}: peak heap beyond the {link:,.0f} B link" if link else name
        table.add(label, bytes_text(over(old)), bytes_text(over(so)), "≤ 64 B", verdict(label, over(so), at_most(64)))
    for chain in ("Typical", "Long"):
        name = f"BM_HostGetLinkByError{chain}"
        per = lambda runs: ratio(runs.counter(name, "peak_heap"), runs.counter(name, "link_bytes"))
        label = f"GetLinkByError, {chain.lower()} chain: peak heap / link"
        table.add(label, "—" if per(old) is None else f"{per(old):.2f}", "—" if per(so) is None else f"{per(so):.2f}",
                  "≤ 1.80", verdict(label, per(so), at_most(1.8)))
    for chain in ("Typical", "Long"):
        name = f"BM_HostGetLinkByError{chain}"
        label = f"GetLinkByError, {chain.lower()} chain: allocations"
        target, check = ("≤ 4", at_most(4)) if chain == "Typical" else ("—", None)
        table.add(label, count_text(old.counter(name, "allocs")), count_text(so.counter(name, "allocs")), target,
                  verdict(label, so.counter(name, "allocs"), check))
    name = "BM_HostGetRawInfoByError"
    blocks = so.counter(name, "record_blocks")
    label = "GetRawInfoByError, typical chain: allocations"
    table.add(label + (f" (the record holds {blocks:g} blocks)" if blocks else ""),
              count_text(old.counter(name, "allocs")), count_text(so.counter(name, "allocs")),
              "≤ blocks + 1" if blocks else "—",
              verdict(label, so.counter(name, "allocs"), at_most(blocks + 1) if blocks else None))
    for size in (512, 2048, 65536):
        name = f"BM_HostGetLinkByRawInfo/{size}"
        table.add(f"GetLinkByRawInfo/{size}: allocations", count_text(old.counter(name, "allocs")),
                  count_text(so.counter(name, "allocs")), "—", "—")
    table.print()


def against_floor(new):
    table = Table("The new library against its floor in the same program (ours / floor)",
                  ["Figure", "Ours", "Floor", "Ratio", "Target", "Met"])
    for size in (512, 2048, 65536):
        name = f"BM_GetLinkByRawInfo/{size}"
        r = ratio(new.ns(name), new.ns(f"BM_GetLinkByRawInfoFloor/{size}"))
        label = f"GetLinkByRawInfo, {size} B query"
        table.add(label, time_text(new.ns(name)), time_text(new.ns(f"BM_GetLinkByRawInfoFloor/{size}")),
                  "—" if r is None else f"{r:.2f}", "≤ 1.05", verdict(label + " / floor", r, at_most(1.05)))
    for chain in ("Typical", "Long"):
        name = f"BM_GetLinkByError{chain}"
        r = ratio(new.ns(name), new.ns(name + "Floor"))
        label = f"GetLinkByError, {chain.lower()} chain"
        table.add(label, time_text(new.ns(name)), time_text(new.ns(name + "Floor")),
                  "—" if r is None else f"{r:.2f}", "≤ 1.05", verdict(label + " / floor", r, at_most(1.05)))
    for size in (512, 2048, 65536):
        name = f"BM_GetLinkByRawInfo/{size}"
        evp = new.ns(f"BM_GetLinkByRawInfoFloorEvp/{size}")
        r = ratio(new.ns(name), evp)
        table.add(f"GetLinkByRawInfo/{size} against the EVP AES-128-ECB floor (reference only)",
                  time_text(new.ns(name)), time_text(evp), "—" if r is None else f"{r:.2f}", "—", "—")
    for size in (16, 512, 2048, 2049, 65536):
        name = f"BM_EncryptQuery/{size}"
        r = ratio(new.ns(name), new.ns(f"BM_EncryptQueryFloor/{size}"))
        table.add(f"EncryptQuery, {size} B", time_text(new.ns(name)),
                  time_text(new.ns(f"BM_EncryptQueryFloor/{size}")), "—" if r is None else f"{r:.2f}", "—", "—")
    # Throughput: floor time / our time, so more is better.
    for size in (64, 2048, 65536):
        ours, theirs = new.ns(f"BM_Md5/{size}"), new.ns(f"BM_Md5OpenSsl/{size}")
        r = ratio(theirs, ours)
        target, check = ("≥ 0.90", at_least(0.9)) if size >= 2048 else ("—", None)
        label = f"MD5 throughput, ours / OpenSSL's, {size} B"
        table.add(label, time_text(ours), time_text(theirs), "—" if r is None else f"{r:.2f}", target,
                  verdict(label, r, check))
    for size in (48, 2064, 65552):
        ours, plain = new.ns(f"BM_EncodeBase64Url/{size}"), new.ns(f"BM_PlainBase64Url/{size}")
        r = ratio(plain, ours)
        label = f"EncodeBase64Url throughput, ours / plain table, {size} B"
        table.add(label, time_text(ours), time_text(plain), "—" if r is None else f"{r:.2f}", "≥ 1.00",
                  verdict(label, r, at_least(1.0)))
    table.print()


def scaling(new):
    table = Table("Scaling: per link byte, across each range (largest / smallest of the per-byte figures)",
                  ["Figure", "Smallest", "Largest", "Ratio", "Target", "Met"])
    for families, label in ((("BM_OversizeChainLink",), "GetLinkByError, 1 to 100,000 records"),
                            (("BM_OversizeLogNone", "BM_OversizeLog"), "GetLinkByRawInfo, log of 0 to 1 MiB")):
        names = sorted((n for n in new.times if n.split("/")[0] in families), key=lambda n: int(n.split("/")[1]))
        times = [ratio(new.ns(n), new.counter(n, "link_bytes")) for n in names]
        peaks = [ratio(new.counter(n, "peak_heap"), new.counter(n, "link_bytes")) for n in names]
        for what, values, unit in (("time", times, "ns/B"), ("peak heap", peaks, "B/B")):
            values = [v for v in values if v is not None]
            if not values:
                continue
            spread = max(values) / min(values)
            figure = f"{label}: {what} per link byte"
            table.add(figure, f"{min(values):.2f} {unit}", f"{max(values):.2f} {unit}", f"{spread:.2f}", "≤ 1.20",
                      verdict(figure, spread, at_most(1.2)))
        for n in names:
            table.add(f"{n.removeprefix('BM_')}", bytes_text(new.counter(n, "link_bytes")), time_text(new.ns(n)),
                      f"{ratio(new.counter(n, 'peak_heap'), new.counter(n, 'link_bytes')):.2f} heap/link", "—", "—")
    table.print()


def in_one_process(ab):
    table = Table("This tree's library against the reference library, both in one process, interleaved on one core "
                  "(new / old)", ["Figure", "Old", "New", "Ratio", "Target", "Met"])
    cases = [(f"GetLinkByRawInfo/{s}", f"GetLinkByRawInfo, {s} B query", limit)
             for s, limit in ((512, 0.60), (2048, 0.50), (8192, 0.50), (65536, 0.50))]
    cases += [("GetLinkByErrorTypical", "GetLinkByError, typical chain", 0.60),
              ("GetLinkByErrorLong", "GetLinkByError, long chain", None)]
    for case, label, limit in cases:
        old, new = f"BM_Ab/{case}/old", f"BM_Ab/{case}/new"
        r = ratio(ratio(ab.ns(new), ab.counter(new, "link_bytes")), ratio(ab.ns(old), ab.counter(old, "link_bytes")))
        table.add(label, time_text(ab.ns(old)), time_text(ab.ns(new)), "—" if r is None else f"{r:.3f}",
                  "—" if limit is None else f"≤ {limit:.2f}",
                  verdict(label + " (new / old)", r, None if limit is None else at_most(limit)))
    for case, label, _ in cases:
        old, new = f"BM_Ab/{case}/old", f"BM_Ab/{case}/new"
        for key, what, text in (("allocs", "allocations", count_text), ("peak_heap", "peak heap", bytes_text)):
            a, b = ab.counter(old, key), ab.counter(new, key)
            figure = f"{label}: {what}"
            table.add(figure, text(a), text(b), "—", "≤ old",
                      verdict(figure, None if a is None or b is None else b - a, at_most(0)))
    table.print()


def dll_and_so(so, so32, dll):
    table = Table("kb_link.dll under Wine against the 32-bit and the 64-bit libkb_link.so, the same host source",
                  ["Figure", "64-bit .so", "32-bit .so", "DLL", "DLL / 32-bit", "Target", "Met", "DLL / 64-bit",
                   "Target", "Met"])
    cases = [(f"BM_HostGetLinkByRawInfo/{s}", f"GetLinkByRawInfo, {s} B query", 1.05) for s in (512, 2048, 65536)]
    cases += [("BM_HostGetLinkByErrorTypical", "GetLinkByError, typical chain", 1.10),
              ("BM_HostGetLinkByErrorLong", "GetLinkByError, long chain", 1.10)]
    for name, label, limit in cases:
        # The machines' facts differ, so links of a few bytes more or less are
        # compared per link byte.
        r32 = per_link_byte_ratio(dll, so32, name) if so32.present else None
        r64 = per_link_byte_ratio(dll, so, name)
        table.add(label, time_text(so.ns(name)), time_text(so32.ns(name)), time_text(dll.ns(name)),
                  "—" if r32 is None else f"{r32:.2f}", f"≤ {limit:.2f}",
                  verdict(label + " (DLL / 32-bit .so)", r32, at_most(limit)),
                  "—" if r64 is None else f"{r64:.2f}", "≤ 1.20", verdict(label + " (DLL / 64-bit .so)", r64, at_most(1.2)))
    name = "BM_HostGetRawInfoByError"
    r32 = ratio(dll.ns(name), so32.ns(name))
    table.add("GetRawInfoByError, typical chain", time_text(so.ns(name)), time_text(so32.ns(name)),
              time_text(dll.ns(name)), "—" if r32 is None else f"{r32:.2f}", "—", "—",
              "—" if ratio(dll.ns(name), so.ns(name)) is None else f"{ratio(dll.ns(name), so.ns(name)):.2f}", "—", "—")
    references = [("BM_HostAesEncrypt2048", "AES_encrypt alone, 2 KiB and the key (reference only)"),
                  ("BM_HostHeapBlocks15", "The C++ runtime's heap alone, 15 blocks made and freed (reference only)"),
                  ("BM_HostHeapBlocksOfRecord", "The C++ runtime's heap alone, the record's blocks made and freed "
                                                "(reference only)")]
    for name, label in references:
        r32, r64 = ratio(dll.ns(name), so32.ns(name)), ratio(dll.ns(name), so.ns(name))
        table.add(label, time_text(so.ns(name)), time_text(so32.ns(name)), time_text(dll.ns(name)),
                  "—" if r32 is None else f"{r32:.2f}", "—", "—", "—" if r64 is None else f"{r64:.2f}", "—", "—")
    table.print()

    capture = Table("Capture under Wine: a record's blocks, and its time against the same blocks made and freed",
                    ["Figure", "Value", "Reference", "Ratio", "Target", "Met"])
    name, heap = "BM_HostGetRawInfoByError", "BM_HostHeapBlocksOfRecord"
    blocks = dll.counter(heap, "record_blocks")
    capture.add(f"DLL capture / {count_text(blocks)} blocks made and freed, same run", time_text(dll.ns(name)),
                time_text(dll.ns(heap)), "—" if ratio(dll.ns(name), dll.ns(heap)) is None else
                f"{ratio(dll.ns(name), dll.ns(heap)):.2f}", "≤ 1.10",
                verdict("DLL capture / its blocks", ratio(dll.ns(name), dll.ns(heap)), at_most(1.1)))
    blocks = so.counter(name, "record_blocks")
    capture.add("64-bit .so capture: allocations / the record's blocks", count_text(so.counter(name, "allocs")),
                count_text(blocks), "—", "= blocks",
                verdict("capture allocations", None if blocks is None or so.counter(name, "allocs") is None else
                        abs(so.counter(name, "allocs") - blocks), at_most(0)))
    capture.print()


def reader(new):
    table = Table("The decoder's ReadLink against the EVP floor of the same link (base64url, MD5, AES-128-ECB, "
                  "contexts kept)", ["Figure", "ReadLink", "Floor", "Ratio", "Target", "Met", "Allocations"])
    cases = [("BM_ReadLinkTypicalChain/0", "BM_ReadLinkTypicalChainFloor", "typical error link")]
    cases += [(f"BM_ReadLinkRecordWithLog/{s}", f"BM_ReadLinkRecordWithLogFloor/{s}", f"stored record, {s} B query")
              for s in (512, 2048, 65536)]
    for name, floor, label in cases:
        r = ratio(new.ns(name), new.ns(floor))
        figure = f"ReadLink, {label}"
        table.add(figure, time_text(new.ns(name)), time_text(new.ns(floor)), "—" if r is None else f"{r:.2f}",
                  "≤ 1.30", verdict(figure + " / floor", r, at_most(1.3)), count_text(new.counter(name, "allocs")))
    name = "BM_ReadLinkTypicalChain/3"
    table.add("ReadLink, typical error link, three wrong keys first (reference only)", time_text(new.ns(name)), "—",
              "—", "—", "—", count_text(new.counter(name, "allocs")))
    table.print()


def c_interface(c, c_old):
    table = Table("The C interface against the C++ operations, both in one program, interleaved on one core "
                  "(C / C++)", ["Figure", "C++", "C", "Ratio", "Target", "Met", "Before: ratio", "Before: C"])
    cases = [("LinkByErrorTypical", "kb_link_link_by_error, typical chain", 1.05),
             ("LinkByErrorLong", "kb_link_link_by_error, long chain", 1.05),
             ("LinkByRawInfo2048", "kb_link_link_by_raw_info, 2048 B query", None),
             ("CaptureTypical", "kb_link_capture, typical chain", None)]
    for case, label, limit in cases:
        cxx, cc = f"BM_CInterface/{case}/cxx", f"BM_CInterface/{case}/c"
        r = ratio(c.ns(cc), c.ns(cxx))
        before = ratio(c_old.ns(cc), c_old.ns(cxx)) if c_old.present else None
        table.add(label, time_text(c.ns(cxx)), time_text(c.ns(cc)), "—" if r is None else f"{r:.3f}",
                  "—" if limit is None else f"≤ {limit:.2f}",
                  verdict(label + " (C / C++)", r, None if limit is None else at_most(limit)),
                  "—" if before is None else f"{before:.3f}", time_text(c_old.ns(cc)))
    for case, label, limit in cases:
        cxx, cc = f"BM_CInterface/{case}/cxx", f"BM_CInterface/{case}/c"
        a, b = c.counter(cxx, "allocs"), c.counter(cc, "allocs")
        figure = f"{label}: allocations"
        extra = limit is not None
        table.add(figure, count_text(a), count_text(b), "—", "≤ C++ + 2" if extra else "≤ before",
                  verdict(figure, None if a is None or b is None else b - a, at_most(2)) if extra else
                  verdict(figure, None if b is None or c_old.counter(cc, "allocs") is None else
                          b - c_old.counter(cc, "allocs"), at_most(0)),
                  "—", count_text(c_old.counter(cc, "allocs")))
        a, b = c.counter(cxx, "peak_heap"), c.counter(cc, "peak_heap")
        if a is not None or b is not None:
            figure = f"{label}: peak heap"
            old_peak = c_old.counter(cc, "peak_heap")
            table.add(figure, bytes_text(a), bytes_text(b), "—", "≤ before",
                      verdict(figure, None if b is None or old_peak is None else b - old_peak, at_most(0)),
                      "—", bytes_text(old_peak))
    table.print()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--new", nargs="+", required=True, help="kb_link_bench JSON files of this tree")
    parser.add_argument("--old", nargs="*", help="kb_link_host_bench JSON files through the reference library's .so")
    parser.add_argument("--so", nargs="*", help="kb_link_host_bench JSON files through the .so")
    parser.add_argument("--dll", nargs="*", help="kb_link_host_bench JSON files through the DLL")
    parser.add_argument("--so32", nargs="*", help="kb_link_host_bench JSON files through the 32-bit .so")
    parser.add_argument("--ab", nargs="*", help="kb_link_ab_bench JSON files, old and new in one process")
    parser.add_argument("--scaling", nargs="*", help="kb_link_bench JSON files of the scaling ranges alone")
    parser.add_argument("--c", nargs="*", help="kb_link_c_bench JSON files of this tree")
    parser.add_argument("--c-old", nargs="*", help="kb_link_c_bench JSON files of the reference")
    parser.add_argument("--reference", default="", help="what the old figures were built from")
    args = parser.parse_args()

    new, old, so, dll = Runs(args.new), Runs(args.old), Runs(args.so), Runs(args.dll)
    ab, so32, scaled = Runs(args.ab), Runs(args.so32), Runs(args.scaling)
    if old.present and so.present:
        print(f"Old: {args.reference}" if args.reference else "")
        old_and_new(so, old)
    if ab.present:
        in_one_process(ab)
    if so.present:
        heap(so, old)
    against_floor(new)
    if new.ns("BM_ReadLinkTypicalChainFloor") is not None:
        reader(new)
    scaling(scaled if scaled.present else new)
    if so.present and dll.present:
        dll_and_so(so, so32, dll)
    c, c_old = Runs(args.c), Runs(args.c_old)
    if c.present:
        c_interface(c, c_old)

    ctx = new.context
    print(f"\n{ctx.get('num_cpus', '?')} CPUs at {ctx.get('mhz_per_cpu', '?')} MHz, load average "
          f"{', '.join(f'{x:.1f}' for x in ctx.get('load_avg', []))}; medians of every repetition of every run")
    if missed:
        print("targets missed: " + "; ".join(missed))


if __name__ == "__main__":
    main()
