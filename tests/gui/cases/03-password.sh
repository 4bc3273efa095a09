# shellcheck shell=bash
# The password: typed, and Cancel
mkdir -p "$work/secret/in" "$work/secret/dest" "$work/secret/cancelled"
printf 'top secret' > "$work/secret/in/secret.txt"
printf 'also secret' > "$work/secret/in/second.txt"
sfx secret -p 'Pa55 word' "$work/secret/setup.exe" "$work/secret/in/secret.txt" "$work/secret/in/second.txt"
dialog password-typed <<EOF2
start $work/secret/dest $work/secret/setup.exe
window "$caption"
click 1
window "Enter password"
contains 102 secret.txt
keys 101 "Pa55 word"
shot password-dialog
click 1
exit 0
EOF2
expect "the password opens both files" holds "$work/secret/dest/secret.txt" "top secret"
expect "the password is asked once" holds "$work/secret/dest/second.txt" "also secret"
dialog password-cancel <<EOF2
start $work/secret/cancelled $work/secret/setup.exe
window "$caption"
click 1
window "Enter password"
click 2
window Error
msgtext "Errors encountered while performing the operation"
click 1
window "$caption"
text 1 Close
line 103 "Wrong password for secret.txt" 1 160,0,0
click 1
exit 255
EOF2
expect "Cancel in the password dialog extracts nothing" [ ! -e "$work/secret/cancelled/secret.txt" ]

