#!/usr/bin/env python3
"""Measures the rows of bench/rows.txt and prints one table: row, our time, the peer's, ratio,
target, met. scripts/bench.sh builds the programs first and then runs this.

Each row runs in a process of its own: its benchmark and its peer's, repeated (5 times unless
--repetitions says more) in a random interleaving, so that both meet the same moments of the
machine; the figures are the medians. Times are wall-clock times, as the benchmarks report them.
"""
import argparse
import csv
import datetime
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TIME_UNITS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


class Target:
    """One part of a row's target: a time ratio, a speed ratio, a time limit or a counter limit."""

    def __init__(self, text):
        self.text = text
        self.kind = self.op = self.field = None
        self.value = 0.0
        m = re.fullmatch(r"(<=|>=)([0-9.]+(?:e[+-]?[0-9]+)?)x", text)
        if m:
            # <= bounds the time ratio (ours over the peer's), >= the speed ratio (the peer's over ours).
            self.kind, self.op, self.value = "ratio", m.group(1), float(m.group(2))
            return
        m = re.fullmatch(r"<=([0-9.]+(?:e[+-]?[0-9]+)?)(ns|us|ms|s)", text)
        if m:
            self.kind, self.op, self.value = "time", "<=", float(m.group(1)) * TIME_UNITS[m.group(2)]
            return
        m = re.fullmatch(r"((?:max\.)?[A-Za-z_][A-Za-z0-9_]*)(<=|>=)([0-9.]+(?:e[+-]?[0-9]+)?)", text)
        if m:
            self.kind, self.field, self.op, self.value = "field", m.group(1), m.group(2), float(m.group(3))
            return
        raise ValueError("unreadable target '%s'" % text)

    def ratio(self, ours, peer):
        return ours["ns"] / peer["ns"] if self.op == "<=" else peer["ns"] / ours["ns"]

    def met(self, ours, peer):
        if self.kind == "ratio":
            got = self.ratio(ours, peer)
        elif self.kind == "time":
            got = ours["ns"]
        else:
            got = ours["fields"].get(self.field)
            if got is None:
                return False
        return got <= self.value if self.op == "<=" else got >= self.value

    def describe(self):
        if self.kind == "ratio":
            return "%s %gx %s" % (self.op, self.value, "time" if self.op == "<=" else "speed")
        if self.kind == "time":
            return "%s %s" % (self.op, format_time(self.value))
        return "%s %s %g" % (self.field, self.op, self.value)


class Row:
    def __init__(self, line, number):
        parts = [p.strip() for p in line.split("|")]
        if len(parts) != 5 or not all(parts):
            raise ValueError("bench/rows.txt:%d: expected 'row | program | ours | peer | target'" % number)
        self.name, self.program, self.ours = parts[0], parts[1], parts[2]
        self.peer = None if parts[3] == "-" else parts[3]
        self.targets = [Target(t.strip()) for t in parts[4].split(",")]
        if self.peer is None and any(t.kind == "ratio" for t in self.targets):
            raise ValueError("bench/rows.txt:%d: a ratio target needs a peer" % number)


def read_rows(path):
    rows = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if line and not line.startswith("#"):
                rows.append(Row(line, number))
    return rows


def select(rows, pattern):
    if not pattern:
        return rows
    expr = re.compile(pattern, re.IGNORECASE)
    return [r for r in rows if expr.search(r.name) or expr.search(r.program)]


def load_average():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


def format_time(ns):
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if ns >= scale:
            return "%.3g %s" % (ns / scale, unit)
    return "%.3g ns" % ns


def escape(name):
    return re.sub(r"([\\^$.|?*+()\[\]{}])", r"\\\1", name)


def find_program(build, program):
    for folder in ("bench", "bin"):
        path = os.path.join(build, folder, program)
        if os.access(path, os.X_OK):
            return path
    return None


def needs_display(program):
    return program == "gl_device_bench"


def use_cpu_time(name):
    # Threads, real-time and manual-time benchmarks are timed by the wall clock whatever is asked.
    return not re.search(r"/(real_time|manual_time)(/|$)|/threads:([2-9]|[1-9][0-9])", name)


def run_row(build, row, repetitions, min_time, cpu_time):
    """Returns ({name: {"ns", "fields"}}, error text or None)."""
    exe = find_program(build, row.program)
    if not exe:
        return None, "not built (a library it needs may be missing)"
    names = [row.ours] + ([row.peer] if row.peer else [])
    with tempfile.TemporaryDirectory(prefix="vossik-bench-") as work:
        out = os.path.join(work, "out.json")
        command = [exe, "--benchmark_filter=^(%s)$" % "|".join(escape(n) for n in names),
                   "--benchmark_repetitions=%d" % repetitions, "--benchmark_report_aggregates_only=true",
                   "--benchmark_out=" + out, "--benchmark_out_format=json"]
        if row.peer:
            command.append("--benchmark_enable_random_interleaving=true")
        if min_time:
            command.append("--benchmark_min_time=%g" % min_time)
        env = dict(os.environ)
        if needs_display(row.program) and not env.get("DISPLAY"):
            if not shutil.which("xvfb-run"):
                return None, "needs a display (xvfb-run not found)"
            command = ["xvfb-run", "-a"] + command
            env["LIBGL_ALWAYS_SOFTWARE"] = "1"
        # Programs that play sound or open windows run headless; the GL one needs its real video.
        if not needs_display(row.program):
            env.setdefault("SDL_VIDEODRIVER", "dummy")
        env.setdefault("SDL_AUDIODRIVER", "dummy")
        done = subprocess.run(command, cwd=os.path.dirname(exe), env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, text=True, errors="replace")
        if done.returncode != 0 or not os.path.exists(out):
            # The library's own notes (a debug build of it, the machine) say nothing of the failure.
            lines = [l for l in done.stderr.strip().splitlines() if l and not l.startswith("***WARNING***")]
            return None, "failed (exit %d)%s" % (done.returncode, ": " + lines[-1] if lines else "")
        try:
            with open(out) as f:
                report = json.load(f)
        except ValueError:
            # The library writes nothing when the filter matches no benchmark.
            return None, "no report (no benchmark named %s?)" % " or ".join(names)
    found = {}
    largest = {}
    for b in report.get("benchmarks", []):
        if b.get("error_occurred"):
            return None, "%s: %s" % (b.get("run_name", b.get("name")), b.get("error_message", "error"))
        name = b.get("run_name", b["name"])
        fields = {k: v for k, v in b.items() if isinstance(v, (int, float)) and not isinstance(v, bool)}
        # A benchmark's own "max" statistic: each counter's largest over the repetitions.
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") == "max":
            largest[name] = {"max." + k: v for k, v in fields.items()}
            continue
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        time = b["cpu_time"] if cpu_time and use_cpu_time(name) else b["real_time"]
        found[name] = {"ns": time * TIME_UNITS[b.get("time_unit", "ns")], "fields": fields}
    for name, fields in largest.items():
        if name in found:
            found[name]["fields"].update(fields)
    missing = [n for n in names if n not in found]
    if missing:
        return None, "no benchmark named " + ", ".join(missing)
    return found, None


def measure(build, rows, repetitions, min_time, cpu_time):
    results = []
    for i, row in enumerate(rows, 1):
        # Progress goes to stderr, so that the table alone is on stdout.
        print("[%d/%d] %s" % (i, len(rows), row.name), file=sys.stderr, flush=True)
        found, error = run_row(build, row, repetitions, min_time, cpu_time)
        result = {"row": row, "error": error, "ours": None, "peer": None, "ratio": None, "met": False}
        if found:
            ours = found[row.ours]
            peer = found[row.peer] if row.peer else None
            result["ours"], result["peer"] = ours, peer
            ratio = next((t for t in row.targets if t.kind == "ratio"), None)
            if ratio:
                result["ratio"] = ratio.ratio(ours, peer)
            result["met"] = all(t.met(ours, peer) for t in row.targets)
        results.append(result)
    return results


def cells(result):
    row = result["row"]
    target = ", ".join(t.describe() for t in row.targets)
    if result["error"]:
        return [row.name, "-", "-", "-", target, result["error"]]
    ours = format_time(result["ours"]["ns"])
    for t in row.targets:
        if t.kind == "field":
            ours += " (%s %.3g)" % (t.field, result["ours"]["fields"].get(t.field, float("nan")))
    peer = format_time(result["peer"]["ns"]) if result["peer"] else "-"
    ratio = "%.2fx" % result["ratio"] if result["ratio"] is not None else "-"
    return [row.name, ours, peer, ratio, target, "yes" if result["met"] else "NO"]


HEADER = ["row", "ours", "peer", "ratio", "target", "met"]


def print_table(results, out):
    table = [HEADER] + [cells(r) for r in results]
    widths = [max(len(line[c]) for line in table) for c in range(len(HEADER))]
    for line in table:
        out.write("  ".join(cell.ljust(widths[c]) for c, cell in enumerate(line)).rstrip() + "\n")


def write_csv(results, path, load):
    with open(path, "w", newline="", encoding="utf-8") as f:
        w = csv.writer(f)
        w.writerow(["row", "program", "ours", "peer", "ours_ns", "peer_ns", "ratio", "target", "met", "load"])
        for r in results:
            row = r["row"]
            w.writerow([row.name, row.program, row.ours, row.peer or "",
                        "%.6g" % r["ours"]["ns"] if r["ours"] else "", "%.6g" % r["peer"]["ns"] if r["peer"] else "",
                        "%.4g" % r["ratio"] if r["ratio"] is not None else "",
                        ", ".join(t.describe() for t in row.targets), r["error"] or ("yes" if r["met"] else "no"),
                        "%.2f" % load])


def write_markdown(results, path, loads, cpu_time):
    with open(path, "w", encoding="utf-8") as f:
        f.write("# Benchmark results\n\n")
        f.write("Made by `scripts/bench.sh --markdown bench/RESULTS.md` on %s: %d cores, load average %.2f "
                "before the runs and %.2f after. Release build; each row's benchmark and its peer interleaved "
                "in one process, medians of the repetitions, %s time.\n\n"
                % (datetime.datetime.now().strftime("%Y-%m-%d %H:%M"), os.cpu_count(), loads[0], loads[1],
                   "processor" if cpu_time else "wall-clock"))
        f.write("| " + " | ".join(HEADER) + " |\n|" + "---|" * len(HEADER) + "\n")
        for r in results:
            f.write("| " + " | ".join(c.replace("|", "\\|") for c in cells(r)) + " |\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("filter", nargs="?", default="", help="regular expression over row names and programs")
    parser.add_argument("--csv", metavar="FILE", help="also write the table as CSV")
    parser.add_argument("--markdown", metavar="FILE", help="also write the table as Markdown, with date, cores, load")
    parser.add_argument("--build", default=os.path.join(ROOT, "build-bench"), help="the Release build folder")
    parser.add_argument("--rows", default=os.path.join(ROOT, "bench", "rows.txt"))
    parser.add_argument("--repetitions", type=int, default=5, help="at least 5")
    parser.add_argument("--min-time", type=float, default=0.1,
                        help="seconds per repetition (0: the library's own, 0.5 s, which makes a full run several times longer)")
    parser.add_argument("--cpu-time", action="store_true",
                        help="single-thread rows by processor time, which a busy machine disturbs less")
    parser.add_argument("--programs", action="store_true", help="print the programs the selected rows need")
    args = parser.parse_args()

    rows = select(read_rows(args.rows), args.filter)
    if args.programs:
        print("\n".join(sorted({r.program for r in rows})))
        return 0
    if not rows:
        print("bench: no row matches '%s'" % args.filter, file=sys.stderr)
        return 1
    repetitions = max(args.repetitions, 5)
    before = load_average()
    if before > 1.0:
        print("bench: the load average is %.2f, above 1: other work shares the cores, so the times are longer and "
              "the ratios flatter than on a quiet machine" % before, file=sys.stderr)
    results = measure(args.build, rows, repetitions, args.min_time, args.cpu_time)
    after = load_average()
    sys.stdout.write("%s, %d cores, load average %.2f before and %.2f after; medians of %d; %s time\n"
                     % (datetime.datetime.now().strftime("%Y-%m-%d %H:%M"), os.cpu_count(), before, after,
                        repetitions, "processor" if args.cpu_time else "wall-clock"))
    print_table(results, sys.stdout)
    if args.csv:
        write_csv(results, args.csv, before)
    if args.markdown:
        write_markdown(results, args.markdown, (before, after), args.cpu_time)
    return 0


if __name__ == "__main__":
    sys.exit(main())
