"""What the end-to-end scripts share: cases that each give a list of
problems, and the loop that runs them and prints a line for each."""

import sys
import time
import traceback


class Skip(Exception):
    """A case that cannot run here; the reason is printed."""


class Problems(list):
    def check(self, condition, message):
        if not condition:
            self.append(message)
        return condition


def run_cases(cases):
    """Runs (name, body) cases, each giving its list of problems; prints a
    line for each. A case that breaks does not stop the others. Gives the
    numbers passed, failed and skipped."""
    passed = failed = skipped = 0
    for name, body in cases:
        started = time.monotonic()
        try:
            problems = body()
        except Skip as skip:
            skipped += 1
            print("SKIP  %s: %s" % (name, skip))
            sys.stdout.flush()
            continue
        except Exception as e:
            problems = ["harness error: %s" % e, traceback.format_exc(limit=4)]
        took = time.monotonic() - started
        if problems:
            failed += 1
            print("FAIL  %s (%.1f s)" % (name, took))
            for p in problems:
                print("      " + str(p).replace("\n", "\n      "))
        else:
            passed += 1
            print("ok    %s (%.1f s)" % (name, took))
        sys.stdout.flush()
    return passed, failed, skipped
