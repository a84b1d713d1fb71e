#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (c) Sonoquill developers
#
# Accuracy and speed of our lossy-artifact detector (3rdParty/auCDtect).
#   bench/lossy_eval.sh BUILD [--quick] [--seeds N] [--seconds S] [--recipes "LIST"]
#                       [--modes "0 8 20 40"] [--jobs N] [--work DIR] [--keep]
# Builds a repeatable corpus (sox -R noise, fixed parameters per seed): 24
# recipes x 3 seeds of 30 s, their band-limited and post-processed genuine
# variants, LAME CBR 96-320 and V0-V9 and shine 128/320 transcodes decoded by
# lame and by ffmpeg, trimmed / gain-changed / dithered transcodes, MP3s made
# at 32 and 48 kHz and converted back by sox and ffmpeg, half-lossy joins,
# FLAC, WavPack and 24/96 FLAC files, and stress cases; runs the detector on one core per file at each mode and prints the
# share of MPEG / CDDA / could-not-qualify verdicts per class and mode, the
# figures against the targets, and seconds per minute of audio.
# --quick: 1 seed of 10 s per recipe (too short for the joins, whose halves
# must each span two of the detector's 10 s stretches). Sources are made, measured and deleted
# one recipe and seed at a time, so the corpus never sits on disk whole.
set -euo pipefail
build="${1:?usage: lossy_eval.sh BUILD [--quick] [--modes LIST] [--jobs N] [--work DIR] [--keep]}"
shift
seeds=3 dur=30 modes="0 8 20 40" jobs="$(nproc)" work="" keep=0 only=""
while [ $# -gt 0 ]; do
    case "$1" in
        --quick) seeds=1 dur=10 ;;
        --seeds) seeds="$2"; shift ;;
        --recipes) only="$2"; shift ;;
        --seconds) dur="$2"; shift ;;
        --modes) modes="$2"; shift ;;
        --jobs) jobs="$2"; shift ;;
        --work) work="$2"; shift ;;
        --keep) keep=1 ;;
        *) echo "unknown argument $1" >&2; exit 2 ;;
    esac
    shift
done
tool="$(cd "$build" && pwd)/bin/3rdParty/auCDtect"
[ -x "$tool" ] || { echo "no detector at $tool" >&2; exit 1; }
for t in sox lame ffmpeg flac wavpack python3; do command -v $t >/dev/null || { echo "$t is missing" >&2; exit 1; }; done
[ -n "$work" ] || work="$(mktemp -d /tmp/lossy_eval.XXXXXX)"
mkdir -p "$work/results"
rm -f "$work"/results/*.txt
export tool dur modes work

# One recipe and seed: writes a 16-bit 44.1 kHz source of $dur seconds.
make_source() {
    local recipe=$1 seed=$2 out=$3 tmp=$4
    local s=$((seed * 7)) d=$dur
    local f1=$((196 + seed * 23)) f2=$((247 + seed * 31)) f3=$((330 + seed * 17))
    local sx="sox -R -q"
    notes() { # $1 = pluck|sine|square|sawtooth|triangle, writes $tmp/notes.wav (mono)
        local kind=$1 i=0 parts=()
        for f in $f1 $f2 $f3 $((f1 * 3 / 2)) $((f2 * 2)) $((f3 * 3 / 4)) $((f1 * 2)) $((f2 * 5 / 4)); do
            $sx -n -r 44100 -c 1 -b 16 "$tmp/note$i.wav" synth 0.$((35 + (i + seed) % 5 * 10)) $kind $f fade 0.005 0 0.05
            parts+=("$tmp/note$i.wav"); i=$((i + 1))
        done
        $sx "${parts[@]}" "$tmp/bar.wav"
        $sx "$tmp/bar.wav" "$tmp/notes.wav" repeat $((d / 2 + 2)) trim 0 $d
        $sx "$tmp/notes.wav" -c 2 "$tmp/notes2.wav" remix 1 1
    }
    bed() { # $1 = noise colour, $2 = volume, writes $tmp/bed.wav (stereo, independent channels)
        $sx -n -r 44100 -c 2 -b 16 "$tmp/bed.wav" synth $((d + s)) $1 $1 vol $2 trim $s $d
    }
    case $recipe in
        pluck-pink) notes pluck; bed pinknoise 0.06; $sx -m "$tmp/bed.wav" "$tmp/notes2.wav" -b 16 "$out" norm -3 ;;
        pluck-brown) notes pluck; bed brownnoise 0.1; $sx -m "$tmp/bed.wav" "$tmp/notes2.wav" -b 16 "$out" norm -3 ;;
        pluck-white) notes pluck; bed whitenoise 0.01; $sx -m "$tmp/bed.wav" "$tmp/notes2.wav" -b 16 "$out" norm -2 ;;
        sine-chord) $sx -n -r 44100 -c 1 -b 16 "$tmp/c.wav" synth $d sine $f1 sine mix $f2 sine mix $f3 sine mix $((f1 * 2)) norm -6
                    $sx "$tmp/c.wav" -c 2 -b 16 "$out" remix 1 1v0.7 ;;
        sine-chord-noise) bed pinknoise 0.002; $sx -n -r 44100 -c 2 -b 16 "$tmp/ch.wav" synth $d sine $f1 sine $f3 norm -6
                          $sx -m "$tmp/bed.wav" "$tmp/ch.wav" -b 16 "$out" ;;
        square) notes square; $sx "$tmp/notes2.wav" -b 16 "$out" vol 0.3 ;;
        saw) notes sawtooth; bed pinknoise 0.01; $sx -m "$tmp/bed.wav" "$tmp/notes2.wav" -b 16 "$out" norm -4 ;;
        triangle-brown) notes triangle; bed brownnoise 0.2; $sx -m "$tmp/bed.wav" "$tmp/notes2.wav" -b 16 "$out" norm -3 ;;
        pink-loud) bed pinknoise 0.3; $sx "$tmp/bed.wav" -b 16 "$out" norm -1 ;;
        white-20) bed whitenoise 0.1; cp "$tmp/bed.wav" "$out" ;;
        brown-15) bed brownnoise 0.3; $sx "$tmp/bed.wav" -b 16 "$out" norm -15 ;;
        pink-quiet) bed pinknoise 0.01; cp "$tmp/bed.wav" "$out" ;;
        reverb) notes pluck; bed pinknoise 0.02; $sx -m "$tmp/bed.wav" "$tmp/notes2.wav" -b 16 "$out" reverb 50 50 $((60 + seed * 10 > 100 ? 100 : 60 + seed * 10)) norm -3 ;;
        tremolo) $sx -n -r 44100 -c 2 -b 16 "$tmp/ch.wav" synth $d sine $f1 sine $f2 tremolo $((4 + seed)) 60 norm -3
                 bed pinknoise 0.01; $sx -m "$tmp/bed.wav" "$tmp/ch.wav" -b 16 "$out" ;;
        compand) notes sawtooth; bed whitenoise 0.03; $sx -m "$tmp/bed.wav" "$tmp/notes2.wav" -b 16 "$out" compand 0.02,0.2 6:-70,-60,-20 -8 -90 0.1 norm -1 ;;
        gaps) notes pluck; bed pinknoise 0.03; $sx -m "$tmp/bed.wav" "$tmp/notes2.wav" -b 16 "$tmp/m.wav" norm -3
              $sx "$tmp/m.wav" "$tmp/a.wav" trim 0 $((d / 2 - 1)) fade 0.5 0 0.5
              $sx "$tmp/m.wav" "$tmp/b.wav" trim $((d / 2 + 1)) fade 0.5 0 0.5
              $sx -n -r 44100 -c 2 -b 16 "$tmp/sil.wav" trim 0 2
              $sx "$tmp/a.wav" "$tmp/sil.wav" "$tmp/b.wav" -b 16 "$out" ;;
        mono-pluck) notes pluck; $sx -n -r 44100 -c 1 -b 16 "$tmp/b1.wav" synth $((d + s)) pinknoise vol 0.05 trim $s $d
                    $sx -m "$tmp/b1.wav" "$tmp/notes.wav" -b 16 "$out" norm -3 ;;
        mono-sine) $sx -n -r 44100 -c 1 -b 16 "$tmp/s.wav" synth $d sine $f2 sine $f3 remix 1,2 norm -3
                   $sx -n -r 44100 -c 1 -b 16 "$tmp/b1.wav" synth $((d + s)) brownnoise vol 0.01 trim $s $d
                   $sx -m "$tmp/s.wav" "$tmp/b1.wav" -b 16 "$out" ;;
        saw-reverb-wide) notes sawtooth; bed pinknoise 0.05; $sx "$tmp/notes.wav" -c 2 "$tmp/w.wav" remix 1 1v0.5
                         $sx -m "$tmp/bed.wav" "$tmp/w.wav" -b 16 "$out" reverb 30 50 80 100 0 2 norm -3 ;;
        overdrive) notes pluck; bed brownnoise 0.1; $sx -m "$tmp/bed.wav" "$tmp/notes2.wav" -b 16 "$out" overdrive 10 norm -3 ;;
        pluck-hall) notes pluck; $sx "$tmp/notes.wav" -c 2 -b 16 "$out" remix 1 1v0.8 reverb $((50 + seed * 10 > 100 ? 100 : 50 + seed * 10)) 50 100 100 $((seed * 10 % 100)) norm -3 ;;
        sweep) $sx -n -r 44100 -c 2 -b 16 "$out" synth $d sine $((20 + seed * 10)):$((15000 + seed * 2000)) sine $((f1 * 2))-$((f2 * 8)) norm -$((3 + seed)) ;;
        speech) $sx -n -r 44100 -c 1 -b 16 "$tmp/v.wav" synth $d sawtooth $((100 + seed * 20)) sawtooth $((150 + seed * 25)) tremolo $((3 + seed)) 90 bandpass $((600 + seed * 100)) 2q bandpass 1500 3q norm -$((4 + seed))
                $sx -n -r 44100 -c 1 -b 16 "$tmp/b1.wav" synth $((d + s)) pinknoise vol 0.003 trim $s $d
                $sx -m "$tmp/v.wav" "$tmp/b1.wav" -c 2 -b 16 "$out" remix 1 1 ;;
        vinyl) notes pluck; bed pinknoise 0.04; $sx -m "$tmp/bed.wav" "$tmp/notes2.wav" -b 16 "$tmp/m.wav" norm -4
               $sx -n -r 44100 -c 2 -b 16 "$tmp/cr.wav" synth $((d + s)) whitenoise whitenoise vol 0.9 highpass 3000 tremolo $((11 + seed)) 100 tremolo 2.3 100 trim $s $d 2>/dev/null
               $sx -m "$tmp/m.wav" -v 0.05 "$tmp/cr.wav" -b 16 "$out" norm -3 ;;
    esac
}
export -f make_source

recipes="pluck-pink pluck-brown pluck-white sine-chord sine-chord-noise square saw triangle-brown pink-loud
white-20 brown-15 pink-quiet reverb tremolo compand gaps mono-pluck mono-sine saw-reverb-wide overdrive
pluck-hall sweep speech vinyl"
[ -z "$only" ] || recipes="$only"

# Runs the detector on one file at every mode: "class recipe seed mode verdict percent seconds audioseconds".
measure() {
    local class=$1 file=$2 label=$3 m out verdict pct cpu
    local secs; secs=$(soxi -D "$file" 2>/dev/null || echo $dur)
    for m in $modes; do
        # Processor time, not wall time: the corpus runs many files at once.
        cpu=$( { TIMEFORMAT='%3U %3S'; time LOSSYCHECK_THREADS=1 "$tool" -m$m "$file" > "$file.out"; } 2>&1 )
        out=$(tail -n 1 "$file.out"); rm -f "$file.out"
        cpu=$(awk '{ printf "%d", ($1 + $2) * 1000 }' <<<"$cpu")
        case "$out" in
            "This track looks like MPEG"*) verdict=MPEG ;;
            "This track looks like CDDA"*) verdict=CDDA ;;
            "Could not qualify"*) verdict=NQ ;;
            *) verdict=ERR ;;
        esac
        pct=${out##* }; pct=${pct%\%}; [ "$verdict" = NQ ] || [ "$verdict" = ERR ] && pct=0
        echo "$class $label $m $verdict $pct $cpu $secs"
    done
}
export -f measure

one_source() {
    local recipe=$1 seed=$2 d="$work/src-$1-$2" label="$1-$2"
    mkdir -p "$d"
    local g="$d/g.wav" res="$work/results/$label.txt"
    make_source "$recipe" "$seed" "$g" "$d"
    : > "$res"
    local q="-q" trim=$(( (seed * 211 + ${#recipe} * 37) % 575 + 1 ))
    # Genuine and genuine variants.
    measure genuine "$g" "$label" >> "$res"
    sox $q "$g" -b 16 "$d/gd.wav" gain -0.1 dither -s; measure genuine-dither "$d/gd.wav" "$label" >> "$res"
    sox $q "$g" -b 16 "$d/gq.wav" gain -20; measure genuine-gain-20 "$d/gq.wav" "$label" >> "$res"
    sox $q "$g" -b 24 "$d/g24.wav" gain -0.5; sox $q "$d/g24.wav" -b 16 "$d/g2416.wav" dither; measure genuine-24to16 "$d/g2416.wav" "$label" >> "$res"
    for lp in 15000 16000 17000 17500 19000 19500 19800 20500; do
        sox $q "$g" -b 16 "$d/lp.wav" sinc -$lp; measure lowpass-$lp "$d/lp.wav" "$label" >> "$res"
    done
    # Transcodes, decoded by lame and by ffmpeg.
    local enc
    for enc in cbr96 cbr128 cbr160 cbr192 cbr224 cbr256 cbr320 v0 v2 v4 v6 v9 shine128 shine320; do
        case $enc in
            cbr*) lame --quiet -b ${enc#cbr} "$g" "$d/x.mp3" ;;
            v*) lame --quiet -V ${enc#v} "$g" "$d/x.mp3" ;;
            # shine takes at most 160 kbit/s for mono.
            shine*) ffmpeg -nostdin -loglevel quiet -y -i "$g" -c:a libshine -b:a ${enc#shine}k "$d/x.mp3" || continue ;;
        esac
        lame --quiet --decode "$d/x.mp3" "$d/$enc-lame.wav"
        ffmpeg -nostdin -loglevel error -y -i "$d/x.mp3" -c:a pcm_s16le "$d/$enc-ffmpeg.wav"
        measure $enc-lame "$d/$enc-lame.wav" "$label" >> "$res"
        measure $enc-ffmpeg "$d/$enc-ffmpeg.wav" "$label" >> "$res"
        rm -f "$d/$enc-ffmpeg.wav"
    done
    # Post-processed transcodes.
    for enc in cbr128 cbr320 v0; do
        local x="$d/$enc-lame.wav"
        sox $q "$x" "$d/p.wav" trim ${trim}s; measure $enc-trim "$d/p.wav" "$label" >> "$res"
        sox $q "$x" -b 16 "$d/p.wav" gain -1; measure $enc-gain-1 "$d/p.wav" "$label" >> "$res"
        sox $q "$x" -b 16 "$d/p.wav" gain +1; measure $enc-gain+1 "$d/p.wav" "$label" >> "$res"
        sox $q "$x" -b 16 "$d/p.wav" gain -0.1 dither -s; measure $enc-dither "$d/p.wav" "$label" >> "$res"
    done
    # Stress: clipping, resampling, very quiet material, other codecs.
    sox $q "$d/v0-lame.wav" "$d/p.wav" gain +8 2>/dev/null; measure stress-v0-clip8 "$d/p.wav" "$label" >> "$res"
    sox $q "$d/cbr320-lame.wav" -r 48000 "$d/r48.wav"; sox $q "$d/r48.wav" -r 44100 "$d/p.wav"
    measure stress-320-resampled "$d/p.wav" "$label" >> "$res"
    sox $q "$g" "$d/quiet.wav" gain -54; lame --quiet -b 320 "$d/quiet.wav" "$d/x.mp3"; lame --quiet --decode "$d/x.mp3" "$d/p.wav"
    measure stress-320-quiet "$d/p.wav" "$label" >> "$res"
    for c in "aac128|-c:a aac -b:a 128k|m4a" "aac256|-c:a aac -b:a 256k|m4a" "mp2-384|-c:a mp2 -b:a 384k|mp2"; do
        IFS='|' read -r name opts ext <<<"$c"
        ffmpeg -nostdin -loglevel error -y -i "$g" $opts "$d/x.$ext"
        ffmpeg -nostdin -loglevel error -y -i "$d/x.$ext" -c:a pcm_s16le "$d/p.wav"
        measure stress-$name "$d/p.wav" "$label" >> "$res"
    done
    # MP3s made at 32 and 48 kHz (LAME's own choice at -b 96, or --resample)
    # and converted back to 44.1 kHz by sox and by ffmpeg.
    for c in "b96|-b 96" "r32-128|--resample 32 -b 128" "r48-128|--resample 48 -b 128" "r48-192|--resample 48 -b 192" "r48-v2|--resample 48 -V 2"; do
        IFS='|' read -r name opts <<<"$c"
        lame --quiet $opts "$g" "$d/x.mp3"
        lame --quiet --decode "$d/x.mp3" "$d/native.wav"
        sox $q "$d/native.wav" -r 44100 "$d/p.wav"; measure resampled-$name-sox "$d/p.wav" "$label" >> "$res"
        ffmpeg -nostdin -loglevel error -y -i "$d/x.mp3" -ar 44100 -c:a pcm_s16le "$d/p.wav"; measure resampled-$name-ffmpeg "$d/p.wav" "$label" >> "$res"
    done
    # Half-lossy joins: an MP3 decode joined with a genuine track of another seed.
    make_source "$recipe" $((seed + 10)) "$d/other.wav" "$d"
    sox $q "$d/cbr192-lame.wav" "$d/other.wav" "$d/p.wav"; measure join-mp3-first "$d/p.wav" "$label" >> "$res"
    sox $q "$d/other.wav" "$d/cbr128-lame.wav" "$d/p.wav"; measure join-mp3-last "$d/p.wav" "$label" >> "$res"
    sox $q "$d/other.wav" "$d/v2-ffmpeg.wav" "$d/p.wav" 2>/dev/null || sox $q "$d/other.wav" "$d/v2-lame.wav" "$d/p.wav"
    measure join-v2-last "$d/p.wav" "$label" >> "$res"
    # Traders' formats: FLAC of an MP3 decode, WavPack of a genuine file, a
    # 24/96 FLAC upsampled from an MP3 decode and a genuine 24/96 FLAC.
    flac -s -f "$d/cbr256-lame.wav" -o "$d/p.flac"; measure flac-cbr256 "$d/p.flac" "$label" >> "$res"
    wavpack -q -y "$g" -o "$d/p.wv"; measure wavpack-genuine "$d/p.wv" "$label" >> "$res"
    sox $q "$d/cbr320-lame.wav" -b 24 -r 96000 "$d/up.wav"; flac -s -f "$d/up.wav" -o "$d/p.flac"
    measure hires-upsampled-cbr320 "$d/p.flac" "$label" >> "$res"
    sox $q "$g" -b 24 -r 96000 "$d/up.wav"; flac -s -f "$d/up.wav" -o "$d/p.flac"
    measure hires-genuine "$d/p.flac" "$label" >> "$res"
    rm -rf "$d"
}
export -f one_source

start=$(date +%s)
for r in $recipes; do for s in $(seq 1 $seeds); do echo "$r $s"; done; done \
    | xargs -P "$jobs" -L 1 bash -c 'one_source "$0" "$1"'

# A 5-minute stereo track at mode 8 on one core (the best of three runs).
long="$work/long.wav"
sox -R -q -n -r 44100 -c 2 -b 16 "$work/lb.wav" synth 300 pinknoise pinknoise vol 0.1
sox -q -n -r 44100 -c 2 -b 16 "$work/ln.wav" synth 300 sine 220 sine 331 tremolo 3 50
sox -q -m "$work/lb.wav" "$work/ln.wav" -b 16 "$long" norm -3
best=""
# Processor time, as for the corpus: wall time on a busy machine measures the others.
for i in 1 2 3; do
    cpu=$( { TIMEFORMAT='%3U %3S'; time LOSSYCHECK_THREADS=1 taskset -c 0 "$tool" -m8 "$long" >/dev/null; } 2>&1 )
    ms=$(awk '{ printf "%d", ($1 + $2) * 1000 }' <<<"$cpu"); [ -z "$best" ] || [ "$ms" -lt "$best" ] && best=$ms
done
t0=$(date +%s%N); "$tool" -m8 "$long" >/dev/null; t1=$(date +%s%N); allcores=$(( (t1 - t0) / 1000000 ))
rm -f "$work"/lb.wav "$work"/ln.wav "$long"

cat "$work"/results/*.txt > "$work/all.txt"
python3 - "$work/all.txt" "$best" "$allcores" "$(( $(date +%s) - start ))" "$seeds" "$dur" <<'PY'
import sys, collections
rows = [l.split() for l in open(sys.argv[1]) if l.strip()]
five_min_ms, all_cores_ms, wall, seeds, dur = sys.argv[2:7]
modes = sorted({int(r[2]) for r in rows})
by = collections.defaultdict(list)
for cls, label, m, verdict, pct, ms, secs in rows:
    by[(cls, int(m))].append((verdict, int(pct), int(ms), float(secs)))
classes = sorted({r[0] for r in rows}, key=lambda c: (
    0 if c.startswith(("genuine", "lowpass", "wavpack-genuine", "hires-genuine")) else 2 if c.startswith("stress") else 1, c))

def share(cls_list, m, verdict):
    v = [x for c in cls_list for x in by[(c, m)]]
    return (100.0 * sum(1 for x in v if x[0] == verdict) / len(v)) if v else float("nan"), len(v)

print(f"corpus: {len({r[1] for r in rows})} sources ({seeds} seeds x {dur} s), {len(rows)} runs, {wall} s wall")
print(f"{'class':24} {'mode':>4} {'n':>4} {'MPEG%':>7} {'CDDA%':>7} {'NQ%':>7} {'ERR':>4}")
for c in classes:
    for m in modes:
        v = by[(c, m)]
        n = len(v)
        f = lambda k: 100.0 * sum(1 for x in v if x[0] == k) / n
        print(f"{c:24} {m:>4} {n:>4} {f('MPEG'):7.1f} {f('CDDA'):7.1f} {f('NQ'):7.1f} {sum(1 for x in v if x[0]=='ERR'):>4}")

genuine = [c for c in classes if c.startswith(("genuine", "lowpass", "wavpack-genuine", "hires-genuine"))]
fullband = [c for c in classes if c.startswith("genuine")]
lowpass = [c for c in classes if c.startswith("lowpass")]
group_a = [f"{e}-{d}" for e in ("cbr96","cbr128","cbr160","cbr192","cbr224","cbr256","v2","v4","v6","v9","shine128","shine320") for d in ("lame","ffmpeg")]
group_b = [f"{e}-{d}" for e in ("cbr320","v0") for d in ("lame","ffmpeg")]
print()
print("targets:")
for m in modes:
    v = [x for c in genuine for x in by[(c, m)]]
    bad = sum(1 for x in v if x[0] == "MPEG")
    goal = "0" if m <= 8 else "<= 1%"
    print(f"  mode {m:>2}: genuine called MPEG {bad} of {len(v)} (target {goal}); "
          f"full-band genuine not qualified {share(fullband, m, 'NQ')[0]:.1f}% (target <= 5%); "
          f"band-limited called CDDA/NQ {100 - share(lowpass, m, 'MPEG')[0]:.1f}%")
    a, na = share(group_a, m, "MPEG"); b, nb = share(group_b, m, "MPEG")
    print(f"           CBR 96-256, V2-V9, shine MPEG {a:.1f}% of {na} (mode 8 target >= 99%); "
          f"320 and V0 MPEG {b:.1f}% of {nb} (mode 8 >= 97%, mode 0 >= 99%)")
    for base in ("cbr128", "cbr320", "v0"):
        ref = share([base + "-lame"], m, "MPEG")[0]
        parts = []
        for var in ("trim", "gain-1", "gain+1", "dither"):
            parts.append(f"{var} {share([base + '-' + var], m, 'MPEG')[0] - ref:+.1f}")
        parts.append(f"ffmpeg {share([base + '-ffmpeg'], m, 'MPEG')[0] - ref:+.1f}")
        print(f"           {base}: points vs lame decode: " + ", ".join(parts) + " (target >= -2)")
    other = ("stress-aac", "stress-mp2")
    for label, pool in (("MP3 and genuine", [c for c in classes if not c.startswith(other)]),
                        ("with AAC and MP2", classes)):
        stated = [(c, x) for c in pool for x in by[(c, m)] if x[0] in ("MPEG", "CDDA") and x[1] >= 95]
        right = sum(1 for c, x in stated if (x[0] == "CDDA") == (c in genuine))
        print(f"           stated >= 95% ({label}): right {100.0 * right / max(1, len(stated)):.1f}% "
              f"of {len(stated)} (target >= 95%)")
    qualified = [x for c in genuine for x in by[(c, m)] if not c.startswith("genuine-gain-20")]
    q = 100.0 * sum(1 for x in qualified if x[0] == "CDDA") / max(1, len(qualified))
    print(f"           genuine qualified as CDDA {q:.1f}% of {len(qualified)} (target >= 95%)")
    for label, prefix in (("resampled MP3", "resampled-"), ("half-lossy joins", "join-"),
                          ("FLAC of MP3 and 24/96 upsampled MP3", ("flac-", "hires-upsampled"))):
        pool = [c for c in classes if c.startswith(prefix)]
        v, n = share(pool, m, "MPEG")
        print(f"           {label}: MPEG {v:.1f}% of {n} (target >= 90%)")
    stress = [c for c in classes if c.startswith(("stress-320-resampled", "stress-320-quiet"))]
    over90 = sum(1 for c in stress for x in by[(c, m)] if x[0] == "CDDA" and x[1] > 90)
    print(f"           resampled/quiet transcodes called CDDA above 90%: {over90} (target 0)")
print()
print("speed (processor time per file, one thread):")
for m in modes:
    v = [x for c in classes for x in by[(c, m)]]
    sec = sum(x[2] for x in v) / 1000.0; minutes = sum(x[3] for x in v) / 60.0
    print(f"  mode {m:>2}: {sec / minutes:.3f} s per minute of audio")
print(f"  5-minute stereo track, mode 8: {int(five_min_ms) / 1000:.2f} s on one core "
      f"(target < 2 s), {int(all_cores_ms) / 1000:.2f} s on all cores")
PY
[ "$keep" = 1 ] || rm -rf "$work"
