#!/usr/bin/env bash
# Draws the logos and export icons and makes the three sounds of the user interface.
# Needs Debian's imagemagick, webp, sox, espeak-ng, lame and fonts-dejavu-core.
# usage: make_media.sh <ui folder>
set -euo pipefail
UI="$1"
CONVERT=/usr/bin/convert          # the real ImageMagick, not a stand-in earlier in PATH
FONT=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
IMGS="$UI/assets/imgs"; SOUNDS="$UI/assets/sounds"
mkdir -p "$IMGS" "$SOUNDS"
TMP="$(mktemp -d)"; trap 'rm -rf "$TMP"' EXIT
PNGOPT=(-define png:exclude-chunks=date,time -strip)
export SOX_OPTS="-R -D"   # repeatable, no dither: the same files on every run

# Logo: a green disc with a light ring, a leaf and the initial "M"; transparent outside.
S=1024
"$CONVERT" -size ${S}x${S} xc:none \
  -fill '#2f5e2a' -draw "circle 512,512 512,24" \
  -fill none -stroke '#93c68a' -strokewidth 28 -draw "circle 512,512 512,70" \
  -stroke '#cfe4c4' -strokewidth 6 -draw "circle 512,512 512,110" \
  -stroke none -fill '#82c478' \
  -draw "path 'M 512,170 C 660,200 720,300 700,400 C 620,380 540,330 512,170 Z'" \
  -fill '#bdd8b3' \
  -draw "path 'M 512,170 C 364,200 304,300 324,400 C 404,380 484,330 512,170 Z'" \
  -font "$FONT" -pointsize 420 -fill '#f5f8f1' -gravity center -annotate +0+110 'M' \
  "$TMP/logo.png"
"$CONVERT" "$TMP/logo.png" -filter Lanczos -resize 512x512 "${PNGOPT[@]}" "PNG32:$IMGS/mirelva-logo-512X512.png"
"$CONVERT" "$TMP/logo.png" -filter Lanczos -resize 128x128 "${PNGOPT[@]}" "PNG32:$IMGS/mirelva-logo-128X128.png"

# Export icons: a sheet of paper with a folded corner and the format name.
icon() { # name label colour
  "$CONVERT" -size 512x512 xc:none \
    -fill "$3" -draw "path 'M 116,40 L 336,40 L 416,120 L 416,472 L 116,472 Z'" \
    -fill 'rgba(255,255,255,0.45)' -draw "path 'M 336,40 L 336,120 L 416,120 Z'" \
    -fill '#ffffff' -draw "roundrectangle 76,250 456,380 18,18" \
    -font "$FONT" -pointsize 92 -fill "$3" -gravity center -annotate +0+59 "$2" \
    "$TMP/$1.png"
  cwebp -quiet -lossless "$TMP/$1.png" -o "$IMGS/$1.webp"
}
icon print-json-icon JSON '#2e6f9e'
icon print-csv-icon CSV '#3f7d39'

# Sounds: MPEG-1 Layer III, 128 kbit/s constant.
mp3() { lame --quiet -b 128 --cbr --noreplaygain -t "$1" "$2"; }

# start.mp3: a rising four-note chime, 3.6 s, 44.1 kHz.
note() { # file freq start length
  sox -n -r 44100 -c 2 "$1" synth "$4" pluck "$2" fade q 0.01 "$4" "$4" pad "$3" 0
}
note "$TMP/n1.wav" C5 0.00 2.4
note "$TMP/n2.wav" E5 0.35 2.4
note "$TMP/n3.wav" G5 0.70 2.4
note "$TMP/n4.wav" C6 1.05 2.5
sox -m "$TMP/n1.wav" "$TMP/n2.wav" "$TMP/n3.wav" "$TMP/n4.wav" "$TMP/start.wav" \
  pad 0 1 reverb 30 gain -n -3 trim 0 3.6 fade q 0 3.6 0.8
mp3 "$TMP/start.wav" "$SOUNDS/start.mp3"

# welcome.mp3: a spoken welcome over a soft chord, 3.1 s, 44.1 kHz.
espeak-ng -v it -s 150 -p 45 -w "$TMP/voice_raw.wav" "Benvenuto in Mirelva"
sox "$TMP/voice_raw.wav" -r 44100 -c 2 "$TMP/voice.wav" pad 0.3 0 gain -n -4
sox -n -r 44100 -c 2 "$TMP/pad.wav" synth 3.1 sine A3 sine E4 sine C#4 fade q 0.4 3.1 1.0 gain -n -22
sox -m "$TMP/pad.wav" "$TMP/voice.wav" "$TMP/welcome_mix.wav"
sox "$TMP/welcome_mix.wav" "$TMP/welcome.wav" pad 0 3.1 trim 0 3.1 gain -n -2
mp3 "$TMP/welcome.wav" "$SOUNDS/welcome.mp3"

# notification.mp3: a soft two-tone ding, 1.1 s, 48 kHz.
sox -n -r 48000 -c 2 "$TMP/d1.wav" synth 0.9 sine 1318.5 fade q 0.005 0.9 0.8 gain -8
sox -n -r 48000 -c 2 "$TMP/d2.wav" synth 0.9 sine 1760 fade q 0.005 0.9 0.8 gain -8 pad 0.2
sox -m "$TMP/d1.wav" "$TMP/d2.wav" "$TMP/ding.wav" pad 0 1 trim 0 1.1 gain -n -3
mp3 "$TMP/ding.wav" "$SOUNDS/notification.mp3"
