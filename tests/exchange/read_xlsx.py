"""Prints what the export tests check in a workbook, one tab-separated line per fact:

sheet   NAME
size    MAX_ROW MAX_COLUMN
formats COUNT                              (cell formats in the styles part)
width   FIRST_COLUMN LAST_COLUMN WIDTH      (1-based columns, for each custom width)
cell    A1 KIND VALUE NUMBER_FORMAT BOLD HORIZONTAL WRAP

KIND is s (text), n (number), d (date and time, VALUE in ISO form), b (boolean) or - (empty).
Texts escape backslash, tab and newline; numbers print with repr (exact).
"""

import datetime
import os
import re
import sys
import zipfile

try:
    import openpyxl
except ImportError:
    # python3-openpyxl installs for the system's interpreter; one found first on PATH (pyenv, a
    # virtual environment) may not see it.
    SYSTEM_PYTHON = "/usr/bin/python3"
    if os.path.realpath(sys.executable) != os.path.realpath(SYSTEM_PYTHON) and os.path.exists(SYSTEM_PYTHON):
        os.execv(SYSTEM_PYTHON, [SYSTEM_PYTHON, *sys.argv])
    raise


def escape(text):
    return text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")


def describe(value):
    if value is None:
        return "-", ""
    if isinstance(value, bool):
        return "b", str(value)
    if isinstance(value, (int, float)):
        return "n", repr(value)
    if isinstance(value, datetime.datetime):
        return "d", value.isoformat()
    return "s", escape(str(value))


def main():
    workbook = openpyxl.load_workbook(sys.argv[1])
    out = sys.stdout
    for name in workbook.sheetnames:
        out.write(f"sheet\t{escape(name)}\n")
    sheet = workbook.worksheets[0]
    out.write(f"size\t{sheet.max_row}\t{sheet.max_column}\n")
    with zipfile.ZipFile(sys.argv[1]) as package:
        styles = package.read("xl/styles.xml").decode()
    formats = re.search(r'<cellXfs count="(\d+)"', styles)
    out.write(f"formats\t{formats.group(1) if formats else 0}\n")
    for dimension in sheet.column_dimensions.values():
        if dimension.customWidth:
            out.write(f"width\t{dimension.min}\t{dimension.max}\t{dimension.width!r}\n")
    for row in sheet.iter_rows():
        for cell in row:
            kind, value = describe(cell.value)
            out.write(
                "\t".join(
                    [
                        "cell",
                        cell.coordinate,
                        kind,
                        value,
                        cell.number_format,
                        "1" if cell.font.b else "0",
                        cell.alignment.horizontal or "",
                        "1" if cell.alignment.wrap_text else "0",
                    ]
                )
                + "\n"
            )


if __name__ == "__main__":
    main()
