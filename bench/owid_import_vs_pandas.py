#!/usr/bin/env python3
"""The provider import beside pandas.read_csv on the same file, and the saved packet's load beside
the import, in one run.

Each round times pandas.read_csv on the CSV file (in this process), then runs
morvane_bench_global's BM_OwidImport and BM_OwidLoadXml (each in a process of its own, three
iterations, wall time per iteration); the rounds alternate so that a machine shared with other work
loads all three alike. Medians over the rounds are compared:

    import speed against pandas = pandas time / import time
    load speed against import   = import time / load time

The import and the load include the region table's rebuild (UpdateRegions, UpdateRegionFigures);
pandas only parses. The file: python3 bench/make_owid_csv.py --layout 2024 --out
/tmp/owid-full.csv (430,116 lines). pandas: scripts/install-deps --pandas.

    bench/owid_import_vs_pandas.py [--csv FILE] [--bench build/bench/morvane_bench_global] [--rounds 5]
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import time
import warnings


def bench_ms(bench, csv, xml, name):
    """Wall milliseconds per iteration of one benchmark of morvane_bench_global."""
    out = subprocess.run(
        [bench, "--owid-csv=" + csv, "--owid-xml=" + xml, "--benchmark_filter=^" + name + "(/|$)",
         "--benchmark_format=json"],
        check=True, capture_output=True, text=True).stdout
    runs = [b for b in json.loads(out)["benchmarks"] if b.get("run_type", "iteration") == "iteration"]
    if not runs or runs[0].get("error_occurred"):
        sys.exit(name + " did not run: " + (runs[0].get("error_message", "") if runs else out))
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[runs[0]["time_unit"]]
    return runs[0]["real_time"] * scale


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--csv", default=os.environ.get("MORVANE_OWID_CSV", "/tmp/owid-full.csv"))
    parser.add_argument("--bench", default=os.path.join(here, "..", "build", "bench", "morvane_bench_global"))
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    try:
        import pandas
    except ImportError:
        sys.exit("pandas is not installed (scripts/install-deps --pandas)")
    if not os.path.isfile(args.csv):
        sys.exit("no CSV file at " + args.csv +
                 " (python3 bench/make_owid_csv.py --layout 2024 --out /tmp/owid-full.csv)")
    xml = args.csv + ".bench.xml"
    # The packet the load reads, written once by the program itself.
    bench_ms(args.bench, args.csv, xml, "BM_OwidSaveXml")

    pandas_ms, import_ms, load_ms = [], [], []
    for r in range(args.rounds):
        start = time.perf_counter()
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")  # the mixed types of a column, as pandas reads it by default
            frame = pandas.read_csv(args.csv)
        pandas_ms.append((time.perf_counter() - start) * 1e3)
        del frame
        import_ms.append(bench_ms(args.bench, args.csv, xml, "BM_OwidImport"))
        load_ms.append(bench_ms(args.bench, args.csv, xml, "BM_OwidLoadXml"))
        print(f"round {r + 1}: pandas.read_csv {pandas_ms[-1]:.0f} ms, import {import_ms[-1]:.0f} ms, "
              f"load {load_ms[-1]:.0f} ms", flush=True)
    p, i, l = (statistics.median(v) for v in (pandas_ms, import_ms, load_ms))
    print(f"median of {args.rounds}: pandas.read_csv {p:.0f} ms, import {i:.0f} ms, load {l:.0f} ms")
    print(f"import against pandas.read_csv: {p / i:.2f} times as fast")
    print(f"load against import: {i / l:.2f} times as fast")


if __name__ == "__main__":
    main()
