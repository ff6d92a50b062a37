#!/usr/bin/env bash
# The CSV exports of the fleet beside this script, as the spreadsheets themselves write them:
# LibreOffice Calc (headless, "save cell contents as shown") and Gnumeric's ssconvert ("preserve"
# format), each in seven locales with a comma, a semicolon and a tab, and LibreOffice's German
# export in UTF-16 and in Windows-1252 too. Run it where libreoffice-calc and gnumeric are
# installed (Debian: libreoffice-calc-nogui gnumeric locales-all); the files are kept in the
# tree, so that the tests need neither.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 fleet.py "$work"
declare -A names=([44]=comma [59]=semicolon [9]=tab)
for source in "$work"/fleet-*.fods; do
    locale=$(basename "$source" .fods | sed 's/^fleet-//')
    for code in 44 59 9; do
        soffice --headless --convert-to "csv:Text - txt - csv (StarCalc):$code,34,76,1,,0,false,true,true" \
            --outdir "$work/lo-$code" "$source" >/dev/null 2>&1
        cp "$work/lo-$code/fleet-$locale.csv" "libreoffice-$locale-${names[$code]}.csv"
    done
    soffice --headless --convert-to ods --outdir "$work/ods" "$source" >/dev/null 2>&1
    for code in 44 59 9; do
        separator=$(printf "\\$(printf %03o "$code")")
        ssconvert --export-type=Gnumeric_stf:stf_assistant \
            -O "separator='$separator' format=preserve locale=${locale/-/_}.UTF-8 quoting-mode=auto" \
            "$work/ods/fleet-$locale.ods" "gnumeric-$locale-${names[$code]}.csv" >/dev/null 2>&1
    done
done
# Charsets: 65535 is UTF-16 (LibreOffice writes it little endian with its byte-order mark), 1
# Windows-1252.
for charset in 65535:utf-16 1:windows-1252; do
    soffice --headless --convert-to "csv:Text - txt - csv (StarCalc):59,34,${charset%%:*},1,,0,false,true,true" \
        --outdir "$work/charset-${charset##*:}" "$work/fleet-de-DE.fods" >/dev/null 2>&1
    cp "$work/charset-${charset##*:}/fleet-de-DE.csv" "libreoffice-de-DE-semicolon-${charset##*:}.csv"
done
