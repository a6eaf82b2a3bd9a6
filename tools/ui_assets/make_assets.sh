#!/usr/bin/env bash
# Rebuilds the third-party and media files under ui/ (they are committed; the build does not run
# this). Third-party files come from the npm registry, each with its licence beside it:
#   chart.js 4.5.0                       -> ui/scripts/chart.js (UMD build, global Chart)
#   @fontsource-variable/exo-2 5.3.0     -> ui/assets/fonts/Exo2-VariableFont_wght.ttf (Exo 2 2.010)
#   @fortawesome/fontawesome-free 7.0.0  -> ui/assets/icons/Font-Awesome-Free-Solid.otf
# Logos, export icons and sounds are our own (make_media.sh).
# Needs: npm, python3-fonttools, python3-brotli, imagemagick, webp, sox, espeak-ng, lame.
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
UI="$(cd "$HERE/../../ui" && pwd)"
TMP="$(mktemp -d)"; trap 'rm -rf "$TMP"' EXIT
cd "$TMP"
npm pack --silent chart.js@4.5.0 @fontsource-variable/exo-2@5.3.0 @fortawesome/fontawesome-free@7.0.0 >/dev/null
for f in *.tgz; do mkdir -p "x/${f%.tgz}"; tar xzf "$f" -C "x/${f%.tgz}"; done
CH=x/chart.js-4.5.0/package
EXO=x/fontsource-variable-exo-2-5.3.0/package
FA=x/fortawesome-fontawesome-free-7.0.0/package

mkdir -p "$UI/scripts" "$UI/assets/fonts" "$UI/assets/icons"
cp "$CH/dist/chart.umd.min.js" "$UI/scripts/chart.js"
cp "$CH/LICENSE.md" "$UI/scripts/chart.js.LICENSE.md"

/usr/bin/python3 "$HERE/make_fonts.py" \
  "$EXO/files/exo-2-latin-wght-normal.woff2" "$FA/webfonts/fa-solid-900.woff2" \
  "$FA/metadata/icon-families.json" \
  "$UI/assets/fonts/Exo2-VariableFont_wght.ttf" "$UI/assets/icons/Font-Awesome-Free-Solid.otf"
cp "$EXO/LICENSE" "$UI/assets/fonts/Exo2-OFL.txt"
{
  cat "$FA/LICENSE.txt"
  printf '\n--------------------------------------------------------------------------------\n\n'
  printf 'Font-Awesome-Free-Solid.otf is a Modified Version of fa-solid-900 of Font Awesome Free\n'
  printf '7.0.0 (npm package @fortawesome/fontawesome-free): unpacked from WOFF2, a ligature\n'
  printf 'feature added that draws each icon for its name written in capitals, and the hyphen\n'
  printf 'mapped to the minus glyph, the lower-case letters unmapped. As the licence above\n'
  printf 'requires, its font names no longer use the Reserved Font Name: it is named\n'
  printf '"Mirelva Icons Solid".\n'
} > "$UI/assets/icons/Font-Awesome-Free-Solid.LICENSE.txt"

bash "$HERE/make_media.sh" "$UI"
