"""Reads the samples of page_samples with Python's own XML, CSV and JSON
readers: every chart and page is well-formed, shows each value in a <title>,
and the downloads hold the table's cells."""
import csv
import io
import json
import math
import os
import subprocess
import sys
import xml.etree.ElementTree as ET

SVG = "{http://www.w3.org/2000/svg}"
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def number_text(value):
    """The one way the pages write a number: whole numbers bare, others with at most four decimals."""
    if value is None or (isinstance(value, float) and not math.isfinite(value)):
        return ""
    if isinstance(value, int):
        return str(value)
    shown = round(value * 10000) / 10000
    if shown == math.floor(shown):
        return str(int(shown))
    return f"{shown:.4f}".rstrip("0").rstrip(".")


def parse_svg(path):
    root = ET.parse(path).getroot()
    name = os.path.basename(path)
    check(root.tag == SVG + "svg", f"{name}: root is {root.tag}")
    view_box = root.get("viewBox", "").split()
    check(len(view_box) == 4 and all(float(v) >= 0 for v in view_box), f"{name}: viewBox {view_box}")
    check(len(root) > 0 and root[0].tag == SVG + "title", f"{name}: the first child is not a <title>")
    for element in root.iter():
        check(element.tag != SVG + "script" and element.tag != SVG + "style", f"{name}: {element.tag}")
        check("style" not in element.attrib, f"{name}: a style attribute")
        for attribute in ("x", "y", "width", "height", "x1", "x2", "y1", "y2", "cx", "cy", "r"):
            if attribute in element.attrib:
                check(math.isfinite(float(element.get(attribute))), f"{name}: {attribute}={element.get(attribute)}")
    return root


def check_bars(folder, name, expected):
    root = parse_svg(os.path.join(folder, name))
    rows = [e for e in root.iter() if e.get("class") == "row"]
    check(len(rows) == len(expected), f"{name}: {len(rows)} rows for {len(expected)} values")
    for row, (label, value, link) in zip(rows, expected):
        title = row.find(SVG + "title")
        check(title is not None and title.text == f"{label}: {number_text(value)}",
              f"{name}: title {title.text if title is not None else None!r} for {label!r}")
        check(row.tag == (SVG + "a" if link else SVG + "g"), f"{name}: {label!r} is a {row.tag}")
        if link:
            check(row.get("href") == link, f"{name}: href {row.get('href')!r} for {link!r}")
        bars = row.findall(SVG + "rect")
        check(len(bars) == 1 and bars[0].get("class") == "bar", f"{name}: the bar of {label!r}")
    if not expected:
        check(any(e.text == "No values" for e in root.iter()), f"{name}: no 'No values'")


def check_days(folder, name, expected):
    root = parse_svg(os.path.join(folder, name))
    points = [e for e in root.iter() if e.tag == SVG + "circle"]
    check(len(points) == len(expected), f"{name}: {len(points)} points for {len(expected)} days")
    for point, (day, value) in zip(points, expected):
        title = point.find(SVG + "title")
        check(title is not None and title.text == f"{day}: {number_text(value)}", f"{name}: title of {day}")


def csv_text(cell):
    if isinstance(cell, str):
        return "'" + cell if cell[:1] in ("=", "+", "-", "@", "\t", "\r") else cell
    return number_text(cell)


def check_table(folder, table):
    with open(os.path.join(folder, "table.csv"), newline="", encoding="utf-8") as file:
        raw = file.read()
    check(raw.endswith("\r\n"), "table.csv: lines do not end in CR LF")
    rows = list(csv.reader(io.StringIO(raw, newline=""), strict=True))
    check(rows[0] == table["columns"], f"table.csv: header {rows[0]}")
    expected = [[csv_text(cell) for cell in row] for row in table["rows"]]
    check(rows[1:] == expected, f"table.csv: {rows[1:]} != {expected}")

    with open(os.path.join(folder, "table.json"), encoding="utf-8") as file:
        document = json.load(file)
    check(document["columns"] == table["columns"], "table.json: columns")
    for got, want in zip(document["rows"], table["rows"]):
        for g, w in zip(got, want):
            if isinstance(w, float):
                check(g == round(w, 4) or number_text(g) == number_text(w), f"table.json: {g} for {w}")
            else:
                check(g == w, f"table.json: {g!r} for {w!r}")
    html = ET.fromstring(open(os.path.join(folder, "table.html"), encoding="utf-8").read())
    cells = [["".join(td.itertext()) for td in tr.findall("td")] for tr in html.findall("tr")[1:]]
    # An XML reader turns CR LF into LF, as a browser does.
    expected = [[c.replace("\r\n", "\n") if isinstance(c, str) else number_text(c) for c in row]
                for row in table["rows"]]
    check(cells == expected, f"table.html: {cells} != {expected}")


def check_pages(folder, manifest):
    for page in manifest["pages"]:
        name = page["file"]
        root = ET.fromstring(open(os.path.join(folder, name), encoding="utf-8").read())
        check(root.tag == "div" and root.get("lang") == page["lang"], f"{name}: {root.tag} lang={root.get('lang')}")
        text = "".join(root.itertext())
        check(manifest["site"]["name"] in text, f"{name}: no site name")
        hrefs = [a.get("href") for a in root.iter("a")]
        check(hrefs == [manifest["site"]["home"], manifest["site"]["contact"]], f"{name}: links {hrefs}")
        if name.startswith("no_article_"):
            origin = manifest["origin"]
            check(origin["product"] + " " + origin["version"] in text, f"{name}: no product and version")
            check(origin["description"] in text, f"{name}: no description")
            check("0x0000001A" in text, f"{name}: no code")


def main():
    samples, folder = sys.argv[1], sys.argv[2]
    os.makedirs(folder, exist_ok=True)
    subprocess.run([samples, folder], check=True)
    with open(os.path.join(folder, "manifest.json"), encoding="utf-8") as file:
        manifest = json.load(file)
    for name, expected in manifest["charts"].items():
        check_bars(folder, name, expected)
    for name, expected in manifest["days"].items():
        check_days(folder, name, expected)
    check_table(folder, manifest["table"])
    check_pages(folder, manifest)
    for failure in failures:
        print("FAIL:", failure)
    print(f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
