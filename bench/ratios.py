#!/usr/bin/env python3
"""Prints the throughput of every benchmark row and the ratios that the
benchmarks are held to, from the benchmark's JSON output.

Usage: ratios.py BENCH.json

With repetitions the median is used and the coefficient of variation is shown
as the noise of the row; a single run shows no noise figure.
"""
import json
import sys

GB = 1e9  # decimal gigabytes, as the goals are stated

# (label, row, reference row or None for an absolute goal in GB/s, goal)
GOALS = [
    ("crc32_update vs libdeflate, 256 KiB", "BM_crc32_update/262144", "BM_libdeflate_crc32/262144", 0.8),
    ("crc32_update vs zlib, 256 KiB", "BM_crc32_update/262144", "BM_zlib_crc32/262144", 4.0),
    ("expand_runs long literals vs memcpy", "BM_expand_runs/long_literals", "BM_memcpy/262144", 0.8),
    ("expand_runs 1-to-64 mix, GB/s", "BM_expand_runs/mixed_1_to_64", None, 2.0),
]
# Shown for information, no goal.
NOTES = [
    ("crc32_update vs libdeflate, 64 MiB", "BM_crc32_update/67108864", "BM_libdeflate_crc32/67108864"),
    ("crc32_update vs zlib, 64 MiB", "BM_crc32_update/67108864", "BM_zlib_crc32/67108864"),
    ("crc32 table vs folding, 256 KiB", "BM_crc32_table/262144", "BM_crc32_folding/262144"),
    ("expand_runs 1-to-64 mix vs memcpy", "BM_expand_runs/mixed_1_to_64", "BM_memcpy/262144"),
    ("expand_runs long fills vs memset", "BM_expand_runs/long_fills", "BM_memset/262144"),
    ("descramble_words vs memcpy", "BM_descramble_words", "BM_memcpy/262144"),
    ("read_stream vs fill_data_buffer", "BM_read_stream/16384/manual_time", "BM_fill_data_buffer/manual_time"),
]


def load_rows(path):
    """Row name -> {'rate': bytes/s, 'cv': relative noise or None, 'error': text or None}."""
    with open(path) as f:
        report = json.load(f)
    rows = {}
    for entry in report.get("benchmarks", []):
        name = entry.get("run_name", entry["name"])
        row = rows.setdefault(name, {"rate": None, "cv": None, "error": None, "samples": []})
        if entry.get("error_occurred"):
            row["error"] = entry.get("error_message", "error")
            continue
        rate = entry.get("bytes_per_second")
        kind = entry.get("run_type", "iteration")
        aggregate = entry.get("aggregate_name")
        if kind == "iteration" and rate is not None:
            row["samples"].append(rate)
        elif aggregate == "median" and rate is not None:
            row["rate"] = rate
        elif aggregate == "cv" and rate is not None:
            row["cv"] = rate  # the cv aggregate holds the relative deviation in the rate field
    for row in rows.values():
        samples = sorted(row["samples"])
        if row["rate"] is None and samples:
            row["rate"] = samples[len(samples) // 2]
        if row["cv"] is None and len(samples) > 1:
            mean = sum(samples) / len(samples)
            deviation = (sum((s - mean) ** 2 for s in samples) / (len(samples) - 1)) ** 0.5
            row["cv"] = deviation / mean
    return rows


def describe(rows, name):
    row = rows.get(name)
    if row is None:
        return None, "not run"
    if row["error"]:
        return None, "skipped: " + row["error"]
    if row["rate"] is None:
        return None, "no byte count"
    return row["rate"], None


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    rows = load_rows(sys.argv[1])

    print("Throughput (GB/s = 1e9 bytes/s; noise = coefficient of variation over repetitions)")
    for name in rows:
        rate, problem = describe(rows, name)
        if problem:
            print(f"  {name:44s} {problem}")
            continue
        noise = rows[name]["cv"]
        noise_text = f"  noise {noise * 100:4.1f}%" if noise is not None else ""
        print(f"  {name:44s} {rate / GB:8.2f} GB/s{noise_text}")

    print("\nGoals")
    missed = 0
    for label, name, reference, goal in GOALS:
        rate, problem = describe(rows, name)
        if reference is None:
            value, ref_problem = (rate / GB if rate else None), None
        else:
            ref_rate, ref_problem = describe(rows, reference)
            value = rate / ref_rate if rate and ref_rate else None
        if value is None:
            print(f"  {label:44s} n/a ({problem or ref_problem})")
            continue
        verdict = "met" if value >= goal else "MISSED"
        missed += value < goal
        print(f"  {label:44s} {value:6.2f}   goal >= {goal:<4}  {verdict}")

    print("\nFor information")
    for label, name, reference in NOTES:
        rate, problem = describe(rows, name)
        ref_rate, ref_problem = describe(rows, reference)
        if rate and ref_rate:
            print(f"  {label:44s} {rate / ref_rate:6.2f}")
        else:
            print(f"  {label:44s} n/a ({problem or ref_problem})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
