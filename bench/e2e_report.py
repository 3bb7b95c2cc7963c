#!/usr/bin/env python3
"""Prints the figures of bench/e2e and the ratios they are held to.

Usage: e2e_report.py MODULE.json DISKETTE.json MEMORY.tsv MIB FILES SMALL_MIB

MODULE.json and DISKETTE.json are hyperfine exports; MEMORY.tsv holds one
"name<TAB>peak KiB" line per command. Times are medians over the runs; the
noise is the standard deviation over the mean.
"""
import json
import sys

MIB_BYTES = 1 << 20


def load_times(path):
    with open(path) as f:
        results = json.load(f)["results"]
    return {r["command"]: r for r in results}


def load_memory(path):
    peaks = {}
    with open(path) as f:
        for line in f:
            name, _, kib = line.rstrip("\n").partition("\t")
            peaks[name] = int(kib)
    return peaks


def show_times(title, results, payload_bytes=None):
    print(title)
    for name, r in results.items():
        noise = r["stddev"] / r["mean"] * 100 if r.get("stddev") is not None and r["mean"] else 0.0
        rate = ""
        if payload_bytes:
            rate = f"  {payload_bytes / r['median'] / 1e9:5.2f} GB/s"
        print(f"  {name:32s} {r['median']:8.3f} s  noise {noise:4.1f}%  ({len(r['times'])} runs){rate}")


def main():
    if len(sys.argv) != 7:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    module = load_times(sys.argv[1])
    diskette = load_times(sys.argv[2])
    peaks = load_memory(sys.argv[3])
    mib, files, small_mib = int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6])

    print()
    show_times(f"Module of {mib} MiB in {files} files (median of the runs)", module, mib * MIB_BYTES)
    print()
    show_times("Diskette of 1.44 MB (median of the runs)", diskette)

    def seconds(results, name):
        return results[name]["median"]

    print("\nGoals (ratios of the medians above)")
    goals = [
        ("reprodisk extraction / cp -r", seconds(module, "reprodisk SETUP.EXE") / seconds(module, "cp -r"), "<=", 1.3),
        ("reprodisk extraction / tar -xf", seconds(module, "reprodisk SETUP.EXE") / seconds(module, "tar -xf"), "<", 1.0),
        ("reprodisk-tool pack / tar -cf", seconds(module, "reprodisk-tool pack --dir") / seconds(module, "tar -cf"), "<=", 1.5),
        ("reprodisk diskette / dd bs=9216", seconds(diskette, "reprodisk SETUP.EXE A:") / seconds(diskette, "dd bs=9216"), "<=", 2.0),
    ]
    small_peak = peaks.get(f"reprodisk SETUP.EXE, {small_mib} MiB")
    large_peak = peaks.get(f"reprodisk SETUP.EXE, {mib} MiB")
    for label, value, relation, goal in goals:
        met = value <= goal if relation == "<=" else value < goal
        print(f"  {label:44s} {value:6.2f}   goal {relation} {goal:<4}  {'met' if met else 'MISSED'}")
    if small_peak is not None and large_peak is not None:
        difference = large_peak - small_peak
        met = abs(difference) <= 1024
        print(f"  {'reprodisk peak RSS, ' + str(mib) + ' MiB less ' + str(small_mib) + ' MiB (KiB)':44s} "
              f"{difference:6d}   goal |d| <= 1024  {'met' if met else 'MISSED'}")

    print("\nFor information")
    notes = [
        ("reprodisk-tool extract / cp -r", seconds(module, "reprodisk-tool extract --to") / seconds(module, "cp -r")),
        ("reprodisk-tool extract / tar -xf", seconds(module, "reprodisk-tool extract --to") / seconds(module, "tar -xf")),
    ]
    for label, value in notes:
        print(f"  {label:44s} {value:6.2f}")

    print("\nPeak resident size (maximum RSS, KiB)")
    for name, kib in peaks.items():
        print(f"  {name:44s} {kib:8d}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
