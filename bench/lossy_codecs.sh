#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (c) Sonoquill developers
#
# How often our lossy-artifact detector (3rdParty/auCDtect) calls AAC, Vorbis,
# Opus and MP2 transcodes lossy, and that it calls no genuine file so.
#   bench/lossy_codecs.sh BUILD [--quick] [--seeds N] [--dur S] [--jobs N] [--work DIR]
# Genuine set: plucked strings with reverb, sine sweeps, masters band-limited
# at 15-19.8 kHz, noise beds, music with vinyl crackle, speech-like voices and
# the 16-bit 44.1 kHz clips of the test corpus; each at modes 0, 8 and 40.
# Lossy set: several of those sources through ffmpeg's aac, libvorbis,
# libopus, mp2 and libtwolame and through oggenc, opusenc and twolame, decoded
# by ffmpeg (and opusdec, which converts to 44.1 kHz its own way), some
# trimmed by a few samples; at mode 8 (all three modes with --full).
# Prints per class the share of MPEG / CDDA / could-not-qualify verdicts, the
# family -v named, and processor seconds per minute of audio.
set -euo pipefail
build="${1:?usage: lossy_codecs.sh BUILD [--quick] [--full] [--seeds N] [--dur S] [--jobs N] [--work DIR]}"
shift
seeds=3 dur=20 jobs="$(nproc)" work="" lossymodes="8"
while [ $# -gt 0 ]; do
    case "$1" in
        --quick) seeds=1 dur=10 ;;
        --full) lossymodes="0 8 40" ;;
        --seeds) seeds="$2"; shift ;;
        --dur) dur="$2"; shift ;;
        --jobs) jobs="$2"; shift ;;
        --work) work="$2"; shift ;;
        *) echo "unknown argument $1" >&2; exit 2 ;;
    esac
    shift
done
tool="$(cd "$build" && pwd)/bin/3rdParty/auCDtect"
[ -x "$tool" ] || { echo "no detector at $tool" >&2; exit 1; }
for t in sox ffmpeg oggenc opusenc opusdec twolame flac python3; do
    command -v $t >/dev/null || { echo "$t is missing (scripts/setup.sh)" >&2; exit 1; }
done
[ -n "$work" ] || work="$(mktemp -d /tmp/lossy_codecs.XXXXXX)"
mkdir -p "$work/results"
rm -f "$work"/results/*.txt
export tool dur work lossymodes

# Clicks and crackle of a worn record: sparse impulses of random size and
# sign, some smeared over a few samples, over rumble; writes a stereo WAVE.
crackle() {
    python3 - "$1" "$2" "$dur" <<'EOF'
import random, struct, sys, wave
out, seed, dur = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rnd = random.Random(seed * 7919 + 13)
n = 44100 * dur
left = [0.0] * n
right = [0.0] * n
t = 0
while t < n - 8:
    t += int(rnd.expovariate(1 / 600.0)) + 1
    amp = rnd.choice([-1, 1]) * rnd.uniform(300, 9000) * (rnd.random() ** 2)
    width = rnd.randint(1, 5)
    for k in range(width):
        if t + k < n:
            v = amp * (0.6 ** k)
            left[t + k] += v
            right[t + k] += v * rnd.uniform(0.3, 1.0)
frames = bytearray()
for a, b in zip(left, right):
    frames += struct.pack('<hh', max(-32768, min(32767, int(a))), max(-32768, min(32767, int(b))))
w = wave.open(out, 'wb')
w.setnchannels(2)
w.setsampwidth(2)
w.setframerate(44100)
w.writeframes(bytes(frames))
w.close()
EOF
}
export -f crackle

# One recipe and seed: writes a 16-bit 44.1 kHz stereo source of $dur seconds.
make_source() {
    local recipe=$1 seed=$2 out=$3 tmp=$4
    local d=$dur sx="sox -R -q"
    local f1=$((173 + seed * 29)) f2=$((229 + seed * 37)) f3=$((311 + seed * 19))
    notes() { # $1 = synth kind; writes $tmp/notes2.wav (stereo)
        local kind=$1 i=0 parts=()
        for f in $f1 $f3 $f2 $((f1 * 2)) $((f3 * 4 / 3)) $((f2 * 3 / 2)) $((f1 * 3)) $((f2 * 2)) $((f3 * 5 / 4)); do
            $sx -n -r 44100 -c 1 -b 16 "$tmp/n$i.wav" synth 0.$((30 + (i * 3 + seed) % 6 * 10)) $kind $f fade 0.004 0 0.04
            parts+=("$tmp/n$i.wav"); i=$((i + 1))
        done
        $sx "${parts[@]}" "$tmp/bar.wav"
        $sx "$tmp/bar.wav" "$tmp/notes.wav" repeat $((d / 2 + 2)) trim 0 $d
        $sx "$tmp/notes.wav" -c 2 "$tmp/notes2.wav" remix 1 1v0.8
    }
    bed() { # $1 = colour, $2 = volume; writes $tmp/bed.wav
        $sx -n -r 44100 -c 2 -b 16 "$tmp/bed.wav" synth $((d + seed * 3)) $1 $1 vol $2 trim $((seed * 3)) $d
    }
    case $recipe in
        pluck-reverb) notes pluck; bed pinknoise 0.015
                      $sx -m "$tmp/bed.wav" "$tmp/notes2.wav" -b 16 "$out" reverb 60 40 $((70 + seed * 8)) 100 10 norm -2 ;;
        pluck-hall) notes pluck; bed brownnoise 0.05
                    $sx -m "$tmp/bed.wav" "$tmp/notes2.wav" -b 16 "$out" reverb 90 60 100 100 30 norm -3 ;;
        sweep) $sx -n -r 44100 -c 2 -b 16 "$out" synth $d sine $((20 + seed * 5))/$((19000 + seed * 500)) \
                   sine $((40 + seed * 7))/$((21000 - seed * 300)) vol 0.5 ;;
        sweep-lin) $sx -n -r 44100 -c 2 -b 16 "$out" synth $d sine $((100 + seed))-$((20500 - seed * 100)) vol 0.4 ;;
        master-15000 | master-16500 | master-18000 | master-19800)
            notes sawtooth; bed pinknoise 0.04
            $sx -m "$tmp/bed.wav" "$tmp/notes2.wav" -b 16 "$out" sinc -${recipe#master-} norm -1 ;;
        noise-pink) bed pinknoise 0.25; $sx "$tmp/bed.wav" -b 16 "$out" norm -2 ;;
        noise-white) bed whitenoise 0.05; cp "$tmp/bed.wav" "$out" ;;
        noise-brown) bed brownnoise 0.4; $sx "$tmp/bed.wav" -b 16 "$out" norm -8 ;;
        vinyl) notes pluck; bed brownnoise 0.03; crackle "$tmp/cr.wav" "$seed"
               $sx -m "$tmp/bed.wav" "$tmp/notes2.wav" -b 16 "$tmp/m.wav" norm -4
               $sx -m "$tmp/m.wav" "$tmp/cr.wav" -b 16 "$out" sinc -18500 ;;
        speech) # a voice-like buzz in syllables: gliding pitch, three formants, pauses
            local i=0 parts=()
            for p in 110 135 122 150 98 128 141 117; do
                $sx -n -r 44100 -c 1 -b 16 "$tmp/s$i.wav" synth 0.$((22 + (i + seed) % 4 * 9)) sawtooth $((p + seed * 6)):$((p + 25)) \
                    fade 0.02 0 0.05 equalizer $((500 + i * 60)) 1q 14 equalizer $((1500 + seed * 90)) 2q 10 \
                    equalizer 2600 3q 8 lowpass 5000 pad 0 0.0$((5 + i % 3 * 2))
                parts+=("$tmp/s$i.wav"); i=$((i + 1))
            done
            $sx "${parts[@]}" "$tmp/sy.wav"
            $sx "$tmp/sy.wav" "$tmp/sp.wav" repeat $((d + 2)) trim 0 $d tremolo 4.$seed 40
            bed pinknoise 0.003
            $sx "$tmp/sp.wav" -c 2 "$tmp/sp2.wav" remix 1 1
            $sx -m "$tmp/bed.wav" "$tmp/sp2.wav" -b 16 "$out" norm -3 ;;
    esac
}
export -f make_source

# Runs the detector on one file at each mode: "class source mode verdict percent family cpu-ms seconds".
measure() {
    local class=$1 file=$2 label=$3 modes=$4 m out verdict pct cpu family
    local secs; secs=$(soxi -D "$file")
    for m in $modes; do
        cpu=$( { TIMEFORMAT='%3U %3S'; time LOSSYCHECK_THREADS=1 "$tool" -v -m$m "$file" > "$file.out" 2> "$file.err"; } 2>&1 )
        out=$(tail -n 1 "$file.out")
        family=$(sed -n 's/^evidence: MPEG grid from .* (\([A-Za-z0-9]*\)[^)]*), score.*/\1/p' "$file.err" | head -n 1)
        [ -n "$family" ] || family=-
        rm -f "$file.out" "$file.err"
        cpu=$(awk '{ printf "%d", ($1 + $2) * 1000 }' <<<"$cpu")
        case "$out" in
            "This track looks like MPEG"*) verdict=MPEG ;;
            "This track looks like CDDA"*) verdict=CDDA ;;
            "Could not qualify"*) verdict=NQ ;;
            *) verdict=ERR ;;
        esac
        pct=${out##* }; pct=${pct%\%}; [ "$verdict" = NQ ] || [ "$verdict" = ERR ] && pct=0
        echo "$class $label $m $verdict $pct $family $cpu $secs"
    done
}
export -f measure

ff() { ffmpeg -nostdin -loglevel error -y "$@"; }
export -f ff

# The transcodes of one source: "class command" rows; \$g is the source, \$x the encoded file.
encoders() {
    cat <<'EOF'
aac128 ff -i $g -c:a aac -b:a 128k $x.m4a && ff -i $x.m4a -c:a pcm_s16le $x.wav
aac192 ff -i $g -c:a aac -b:a 192k $x.m4a && ff -i $x.m4a -c:a pcm_s16le $x.wav
aac256 ff -i $g -c:a aac -b:a 256k $x.m4a && ff -i $x.m4a -c:a pcm_s16le $x.wav
aac256-trim ff -i $g -c:a aac -b:a 256k $x.m4a && ff -i $x.m4a -c:a pcm_s16le $x.t.wav && sox -q $x.t.wav $x.wav trim ${trim}s
vorbis-q3 oggenc -Q -q 3 -o $x.ogg $g && ff -i $x.ogg -c:a pcm_s16le $x.wav
vorbis-q4 oggenc -Q -q 4 -o $x.ogg $g && ff -i $x.ogg -c:a pcm_s16le $x.wav
vorbis-q5 ff -i $g -c:a libvorbis -q:a 5 $x.ogg && ff -i $x.ogg -c:a pcm_s16le $x.wav
vorbis-q6 oggenc -Q -q 6 -o $x.ogg $g && ff -i $x.ogg -c:a pcm_s16le $x.t.wav && sox -q $x.t.wav $x.wav trim ${trim}s
opus96 opusenc --quiet --bitrate 96 $g $x.opus && ff -i $x.opus -ar 44100 -c:a pcm_s16le $x.wav
opus128 ff -i $g -c:a libopus -b:a 128k $x.opus && ff -i $x.opus -ar 44100 -c:a pcm_s16le $x.wav
opus160 opusenc --quiet --bitrate 160 $g $x.opus && ff -i $x.opus -ar 44100 -c:a pcm_s16le $x.wav
opus128-opusdec opusenc --quiet --bitrate 128 $g $x.opus && opusdec --quiet --rate 44100 $x.opus $x.wav
mp2-192 ff -i $g -c:a mp2 -b:a 192k $x.mp2 && ff -i $x.mp2 -c:a pcm_s16le $x.wav
mp2-224 ff -i $g -c:a libtwolame -b:a 224k $x.mp2 && ff -i $x.mp2 -c:a pcm_s16le $x.wav
mp2-256 twolame --quiet -b 256 $g $x.mp2 && ff -i $x.mp2 -c:a pcm_s16le $x.t.wav && sox -q $x.t.wav $x.wav trim ${trim}s
mp2-256-ffmpeg ff -i $g -c:a mp2 -b:a 256k $x.mp2 && ff -i $x.mp2 -c:a pcm_s16le $x.wav
EOF
}
export -f encoders

one_source() {
    local recipe=$1 seed=$2 d="$work/src-$1-$2" label="$1-$2"
    mkdir -p "$d"
    local g="$d/g.wav" res="$work/results/$label.txt"
    make_source "$recipe" "$seed" "$g" "$d"
    measure genuine-$recipe "$g" "$label" "0 8 40" > "$res"
    case $recipe in
        pluck-reverb | sweep | master-18000 | noise-pink | vinyl | speech) ;;
        *) rm -rf "$d"; return ;;
    esac
    local trim=$(( (seed * 389 + ${#recipe} * 53) % 1023 + 1 ))
    local class cmd x="$d/x"
    while read -r class cmd; do
        rm -f "$x".*
        if eval "$cmd"; then
            measure "$class" "$x.wav" "$label" "$lossymodes" >> "$res"
        else
            echo "$class $label - ERR 0 - 0 0" >> "$res"
        fi
    done < <(encoders)
    rm -rf "$d"
}
export -f one_source

one_corpus() {
    local f=$1 label d
    label=corpus-$(basename "$f" .flac | cut -c1-2)
    d="$work/$label"; mkdir -p "$d"
    flac -s -d -f -o "$d/c.wav" "$f"
    measure genuine-corpus "$d/c.wav" "$label" "0 8 40" > "$work/results/$label.txt"
    rm -rf "$d"
}
export -f one_corpus

recipes="pluck-reverb pluck-hall sweep sweep-lin master-15000 master-16500 master-18000 master-19800
noise-pink noise-white noise-brown vinyl speech"
{
    for s in $(seq 1 "$seeds"); do
        for r in $recipes; do echo "one_source $r $s"; done
    done
    corpus=/work/shared/corpus/flac-test-files/subset
    if [ -d "$corpus" ]; then
        for f in "$corpus"/*.flac; do
            [ "$(soxi -r "$f" 2>/dev/null)" = 44100 ] && [ "$(soxi -b "$f" 2>/dev/null)" = 16 ] &&
                [ "$(soxi -c "$f" 2>/dev/null)" -le 2 ] && printf 'one_corpus %q\n' "$f"
        done
    fi
} | xargs -d '\n' -P "$jobs" -I{} bash -c '{}'

cat "$work"/results/*.txt > "$work/all.txt"
echo "class                  mode  files  MPEG%   CDDA%   NQ%   family (counts)          cpu s/min"
awk '{
    key = $1 " " $3; n[key]++; v[key, $4]++; fam[key, $6]++; cpu[key] += $7; secs[key] += $8
    if (!(key in seen)) { seen[key] = 1; order[++k] = key }
} END {
    for (i = 1; i <= k; i++) {
        key = order[i]; split(key, p, " ")
        f = ""
        for (c in fam) { split(c, q, SUBSEP); if (q[1] == key && q[2] != "-") f = f q[2] "=" fam[c] " " }
        printf "%-22s %4s %6d %6.1f %7.1f %6.1f   %-24s %6.2f\n", p[1], p[2], n[key], 100 * v[key, "MPEG"] / n[key],
            100 * v[key, "CDDA"] / n[key], 100 * v[key, "NQ"] / n[key], f, (secs[key] > 0 ? cpu[key] / 1000 / (secs[key] / 60) : 0)
    }
}' <(sort -k1,1 -k3,3n "$work/all.txt")
echo
echo "Genuine files called MPEG (must be none):"
awk '$1 ~ /^genuine/ && $4 == "MPEG"' "$work/all.txt" || true
echo "Results: $work/all.txt"
