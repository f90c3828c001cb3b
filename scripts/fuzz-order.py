#!/usr/bin/env python3
"""scripts/fuzz-order.py [--build DIR] [--corpus DIR] [--jobs N] TARGET...

Checks that a fuzz target gives an input the same result whatever ran before it in the process,
so that a crash input found in a campaign replays alone. Each target's replay program (DIR/fuzz/
<target>_replay of a test build, default build-test) runs its corpus (fuzz/corpus/<target>/, or
--corpus DIR/<target>/ such as a campaign's grown corpus in build-fuzz/campaign) once in one
process, then runs each input alone. What an input printed is its result: the error reports
(VOSSIK_LOG=1) and, in the targets that keep a world between inputs, the digest of what it did
(VOSSIK_FUZZ_DIGEST=1). Prints one line per target and the inputs whose results differ; exits 1
when any does.
"""
import argparse
import concurrent.futures
import os
import re
import subprocess
import sys

MARK = re.compile(r"^replay: (.*) \(\d+ bytes\)$")


def run(program, paths):
    env = dict(os.environ, VOSSIK_LOG="1", VOSSIK_FUZZ_DIGEST="1", SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
    done = subprocess.run([program, *paths], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          cwd=os.path.dirname(program), check=False)
    results, current = {}, None
    for line in done.stdout.decode("utf-8", "replace").splitlines():
        m = MARK.match(line)
        if m:
            current = m.group(1)
            results[current] = []
        elif current is not None and not line.startswith("replay: "):
            results[current].append(line)
    return done.returncode, results


def check(build, corpus_root, target, jobs):
    program = os.path.join(build, "fuzz", target + "_replay")
    corpus = os.path.join(corpus_root, target)
    if not os.access(program, os.X_OK) or not os.path.isdir(corpus):
        return target, None, [f"no replay program {program} or no corpus {corpus}"]
    inputs = sorted(os.path.join(corpus, f) for f in os.listdir(corpus))
    inputs = [p for p in inputs if os.path.isfile(p)]
    code, together = run(program, [corpus])
    if code != 0:
        return target, len(inputs), [f"the corpus run exited with {code}"]
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        alone = list(pool.map(lambda p: run(program, [p]), inputs))
    differ = []
    for path, (code, result) in zip(inputs, alone):
        if code != 0:
            differ.append(f"{path}: exited with {code} alone")
        elif result.get(path) != together.get(path):
            differ.append(f"{path}: alone {result.get(path)} / after others {together.get(path)}")
    return target, len(inputs), differ


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build-test")
    parser.add_argument("--corpus", default="fuzz/corpus")
    parser.add_argument("--jobs", type=int, default=os.cpu_count())
    parser.add_argument("targets", nargs="+")
    args = parser.parse_args()
    build, corpus = os.path.abspath(args.build), os.path.abspath(args.corpus)
    failed = 0
    for target in args.targets:
        target, count, differ = check(build, corpus, target, args.jobs)
        print(f"{target:24} inputs {count if count is not None else '?':>6}  differing {len(differ)}")
        for line in differ[:10]:
            print("    " + line[:300])
        failed += bool(differ)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
