"""What the end-to-end scripts share: cases that each give a list of
problems, the loop that runs them and prints a line for each, and the
scripts' main loop in a work directory of their own.

A case that cannot find a server or tool it needs raises Missing: run by
hand it is skipped, under the test command it fails (scripts/run-tests.sh
sets VEKSHOW_REQUIRE_SERVERS=1), so that the command cannot pass with a
window untested."""

import os
import re
import shutil
import sys
import time
import traceback

# The exit of a script whose every case was skipped (ctest's skip).
SKIPPED = 77
REQUIRE_SERVERS = "VEKSHOW_REQUIRE_SERVERS"


def servers_required():
    return os.environ.get(REQUIRE_SERVERS) == "1"


class Skip(Exception):
    """A case that cannot run here; the reason is printed."""


class Missing(Skip):
    """A case whose server or tool is not here: a skip by hand, a failure
    under the test command."""


class Problems(list):
    def check(self, condition, message):
        if not condition:
            self.append(message)
        return condition


def missing_problems(reason):
    return ["missing: %s (%s=1 allows no skip)" % (reason, REQUIRE_SERVERS)]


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
            if not (isinstance(skip, Missing) and servers_required()):
                skipped += 1
                print("SKIP  %s: %s" % (name, skip))
                sys.stdout.flush()
                continue
            problems = missing_problems(skip)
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


def end_without(what, reason):
    """The exit of a script that cannot run `what` at all, for `reason`: a
    skip by hand, a failure under the test command."""
    if servers_required():
        print("FAIL  %s: %s" % (what, missing_problems(reason)[0]))
        return 1
    print("SKIP  %s: %s" % (what, reason))
    return SKIPPED


def tree_state(top):
    """Every entry below `top` with its size and modification time."""
    state = {}
    for dirpath, dirnames, filenames in os.walk(top):
        for n in dirnames + filenames:
            p = os.path.join(dirpath, n)
            st = os.lstat(p)
            state[os.path.relpath(p, top)] = (st.st_size, st.st_mtime_ns)
    return state


def run_in_work_directory(ctx, cases, make_fixtures, only=None, keep=False, kept="", pictures_state=tree_state):
    """The end-to-end scripts' main loop. `ctx` holds the work directory
    (`root`), the pictures' folder the fixtures go into (`pictures`), the
    runs' home (`home`) and the desktops (`close()`). Runs the cases and
    last one that finds nothing written: HOME stays empty and the pictures
    as `pictures_state` sees them unchanged. The work directory stays when
    a case failed or `keep` asks (`kept` says what is in it). Gives the
    exit status."""
    passed = failed = 0
    try:
        os.makedirs(ctx.pictures)
        make_fixtures()
        before = pictures_state(ctx.pictures)

        def nothing_written():
            problems = Problems()
            home = tree_state(ctx.home)
            problems.check(not home, "files appeared in HOME: %s" % sorted(home)[:10])
            problems.check(pictures_state(ctx.pictures) == before, "the picture directory changed")
            return problems

        if not only or re.search(only, "nothing written to disk"):
            cases.append(("nothing written to disk", nothing_written))
        passed, failed, _ = run_cases(cases)
    finally:
        ctx.close()
        if failed or keep:
            print("work directory kept: %s (%s in artifacts/)" % (ctx.root, kept))
        else:
            shutil.rmtree(ctx.root, ignore_errors=True)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0
