# shellcheck shell=bash
# A translated self-extractor: captions, control texts and messages from the table (the
# example table in the Windows code page)
german=$work/german.txt
iconv -f UTF-8 -t CP1252 "$zup_source/examples/lang/german.txt" > "$german"
damaged_sfx german --lang "$german"
mkdir -p "$work/german/dest"
dialog translated <<EOF2
start $work/german/dest $work/german/setup.exe
window "Kolvex selbstentpackendes Archiv"
text 1 Installieren
text 2 Abbrechen
text 102 Durch&suchen...
contains 103 "Klicken Sie auf Installieren, um das Entpacken zu starten."
shot translated-start-dialog
click 1
window Fehler
msgtext "Einige Installationsdateien sind"
shot translated-summary-box
click 1
window "Kolvex selbstentpackendes Archiv"
line 103 "Entpacke good.txt" 0 auto
line 103 "CRC-Fehler in bad.txt" 1 160,0,0
shot translated-start-dialog-errors
click 1
exit 3
EOF2

