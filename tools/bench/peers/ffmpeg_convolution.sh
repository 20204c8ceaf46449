#!/bin/bash
# The FFmpeg peer: its convolution filter on 16-bit 4:4:4 planar frames (gbrp16le), one thread and
# all threads. The source, the format conversion and the pipeline cost the same with a null filter,
# so that run's time is subtracted. Prints tab-separated rows: peer, variant, width, height, threads,
# median, p25, p75 ms per frame (the convolution runs' percentiles minus the null runs' median).
# Usage: ffmpeg_convolution.sh [REPEATS] [FRAMES] [THREADS,THREADS,...]
set -euo pipefail
repeats=${1:-5}
frames=${2:-60}
thread_counts=${3:-1,$(nproc)}
taps="1 2 1 2 4 2 1 2 1"
conv="convolution=0m=$taps:1m=$taps:2m=$taps:0rdiv=1/16:1rdiv=1/16:2rdiv=1/16"

# The wall times in seconds of REPEATS runs of ffmpeg with the given filter, sorted, one a line.
run_times() {
    local size=$1 threads=$2 filter=$3 times=()
    for _ in $(seq "$repeats"); do
        local t0 t1
        t0=$(date +%s.%N)
        ffmpeg -nostdin -hide_banner -loglevel error -f lavfi \
            -i "color=c=gray:s=$size:r=25,format=gbrp16le" -frames:v "$frames" \
            -filter_threads "$threads" -threads "$threads" -vf "$filter" -f null -
        t1=$(date +%s.%N)
        times+=("$(echo "$t1 - $t0" | bc -l)")
    done
    printf '%s\n' "${times[@]}" | sort -g
}
# The nearest-rank percentile Q (25, 50, 75) of sorted lines.
percentile() { sed -n "$(( ($1 * (repeats - 1) + 50) / 100 + 1 ))p"; }
per_frame() { echo "($1 - $2) * 1000 / $frames" | bc -l; }

for size in 1920x1080 3840x2160; do
    for threads in ${thread_counts//,/ }; do
        base=$(run_times "$size" "$threads" null | percentile 50)
        with=$(run_times "$size" "$threads" "$conv")
        printf 'ffmpeg\tconvolution\t%s\t%s\t%s\t%.3f\t%.3f\t%.3f\n' "${size%x*}" "${size#*x}" "$threads" \
            "$(per_frame "$(percentile 50 <<<"$with")" "$base")" "$(per_frame "$(percentile 25 <<<"$with")" "$base")" \
            "$(per_frame "$(percentile 75 <<<"$with")" "$base")"
    done
done
