#!/usr/bin/env python3
"""Runs several commands through vekshow_launch side by side: round after
round, each command once a round, in an order that turns by one every
round, so that a slow stretch of the machine falls on all of them alike.

    side_by_side.py --rounds N --warmup W OUTPUT.json NAME=COMMAND...

COMMAND is a shell-quoted command line whose output is vekshow_launch's
line (mapped_ms=... exit_ms=... run_cpu_ms=... maxrss_kb=... read_bytes=...).
OUTPUT.json gets, for every NAME, the median, mean and spread of each figure
over the rounds, and every round's figures.
"""
import argparse
import json
import shlex
import statistics
import subprocess
import sys


def run_once(command):
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    fields = {}
    for line in done.stdout.splitlines():
        if "exit_ms=" in line:
            fields = dict(item.split("=", 1) for item in line.split())
    if not fields:
        sys.exit("side_by_side.py: no figures from %s:\n%s%s" % (shlex.join(command), done.stdout, done.stderr))
    return {key: float(value) for key, value in fields.items()}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=20)
    parser.add_argument("--warmup", type=int, default=2)
    parser.add_argument("output")
    parser.add_argument("runs", nargs="+", metavar="NAME=COMMAND")
    args = parser.parse_args()

    runs = []
    for item in args.runs:
        name, _, command = item.partition("=")
        runs.append((name, shlex.split(command)))
    figures = {name: [] for name, _ in runs}
    for round_number in range(args.warmup + args.rounds):
        turned = runs[round_number % len(runs):] + runs[:round_number % len(runs)]
        for name, command in turned:
            result = run_once(command)
            if round_number >= args.warmup:
                figures[name].append(result)

    summary = {}
    for name, rows in figures.items():
        summary[name] = {"rounds": rows}
        for key in rows[0]:
            values = [row[key] for row in rows]
            summary[name][key] = {
                "median": statistics.median(values),
                "mean": statistics.fmean(values),
                "stdev": statistics.stdev(values) if len(values) > 1 else 0.0,
            }
    with open(args.output, "w") as out:
        json.dump(summary, out, indent=1)


if __name__ == "__main__":
    main()
