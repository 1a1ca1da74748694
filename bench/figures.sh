# Sourced by the benchmark scripts. Each line of a results file is
# NAME|VALUE|UNIT|RATIO|TARGET-TEXT|MET, MET being 1, 0 or - (no target).

# print_figures RESULTS: one line for each figure, with its ratio, and its
# target and verdict where it has one. Returns 1 when a target is not met.
print_figures() {
  local failed=0 name value unit ratio target met line
  while IFS='|' read -r name value unit ratio target met; do
    line="$(printf '  %-62s %16s %s' "$name" "$value" "$unit")"
    [[ "$ratio" != "-" ]] && line+="   $ratio"
    case "$met" in
      1) line+="   target $target   met" ;;
      0) line+="   target $target   NOT met"; failed=1 ;;
    esac
    printf '%s\n' "$line"
  done <"$1"
  return "$failed"
}

# read_bench_options "$@": the options every benchmark script takes,
# --quick and --build DIR, into `quick` (0 or 1) and `build` (default
# build/ beside bench/).
read_bench_options() {
  build="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build"
  quick=0
  while [[ $# -gt 0 ]]; do
    case "$1" in
      --quick) quick=1 ;;
      --build) build="$(cd "$2" && pwd)"; shift ;;
      *) echo "usage: $0 [--quick] [--build DIR]" >&2; exit 2 ;;
    esac
    shift
  done
}
