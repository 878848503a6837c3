"""A host application written in Python, over kb_link's C interface.

    python3 host.py [--library NAME_OR_PATH] [--record FILE] [--save FILE]

It meets an error (a failed save, caused by a file held by another program,
caused by a refused access), prints the link for it, and then the link for a
stored record with the log text of the time: the record it captures from the
same error and stores as JSON, or the one --record names (such as a file that
`kblink capture` wrote). --save writes the captured record's JSON to a file.
"""
import argparse
import sys

import kb_link_c

# What a host meets in practice: each record has its description and named
# parameters; the companion value is the host's own (here an operation and a
# handle number, packed).
CHAIN = [
    kb_link_c.ErrorEntry(code=0x0000001A, extra=0x0000000300000001,
                         text="The report \u201cMay\u201d could not be saved.",
                         params=[("attempt", 2), ("format", b"text/csv"), ("bytes", 5_000_000_000)]),
    kb_link_c.ErrorEntry(code=0x00000020, extra=0x00000000000004D2,
                         text="The file is in use by another program.",
                         params=[("process", b"editor.exe"), ("pid", -1)]),
    kb_link_c.ErrorEntry(code=0x00000005,
                         text="Access is denied.",
                         params=[("path", "C:\\Reports\\Mai\\\u00dcbersicht.csv")]),
]

PRODUCT = kb_link_c.ProductInfo(version_major=3, version_minor=2, version_build=1187,
                                text=b"Example host", number=7, extra_text=b"trial")

LOG = "Saving \u201cMay\u201d failed after 2 attempts.\nThe file stays open in editor.exe."


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--library", default=kb_link_c.DEFAULT_LIBRARY,
                        help="the C library's file name or path (default: %(default)s)")
    parser.add_argument("--record", help="a stored record (JSON) to make the second link from")
    parser.add_argument("--save", help="write the captured record's JSON here")
    args = parser.parse_args()

    try:
        library = kb_link_c.Library(args.library)
    except OSError as error:
        print(f"cannot load {args.library}: {error}", file=sys.stderr)
        return 1

    try:
        print(f"link for the error:  {library.link_by_error(CHAIN, PRODUCT)}")

        if args.record:
            with open(args.record, "rb") as file:
                json = file.read()
        else:
            # The record holds the machine, the product and the codes, but not
            # the descriptions: it is what the host keeps beside its log.
            with library.capture(CHAIN, PRODUCT) as captured:
                json = library.save(captured)
            if args.save:
                with open(args.save, "w", encoding="utf-8", newline="") as file:
                    file.write(json)

        # Later, perhaps in another process: the stored text and the log.
        with library.load(json) as record:
            print(f"link for the record: {library.link_by_raw_info(record, LOG, PRODUCT)}")
    except kb_link_c.KbLinkError as error:
        print(error, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
