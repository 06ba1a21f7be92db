# What the batch benchmarks share; sourced with $work set to their working folder.

# The frames of a clip, as FFmpeg counts them decoding it.
frames() {
    ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$1"
}

# One run of a command: appends "wall cpu maxrss_kb" to the file named first.
once() {
    out=$1
    shift
    /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" "$@" >/dev/null 2>"$work/stderr.txt" ||
        { echo "failed: $*" >&2; cat "$work/stderr.txt" >&2; exit 1; }
    read -r wall user sys kb <"$work/time.txt"
    echo "$wall $(echo "$user + $sys" | bc) $kb" >>"$out"
}
