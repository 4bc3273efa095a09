# shellcheck shell=bash
# HTML Text and License: in the browser where Wine has an engine, else as plain text in
# the control; either way at once
mkdir -p "$work/html/dest"
printf 'Title=HTML demo\r\nLicense=License terms\r\n{\r\n<p>You <b>must</b> accept these terms &amp; conditions.</p>\r\n<p>Second   paragraph.</p>\r\n}\r\nText\r\n{\r\n<h1>Welcome</h1>\r\n<p>This installs <b>Demo</b>.</p>\r\n}\r\n' > "$work/html/script.txt"
sfx html -m1 --comment "$work/html/script.txt" "$work/html/setup.exe" "$payload/readme.txt"
# Wine renders HTML only with its Gecko engine installed (in the prefix or system-wide).
if compgen -G "$WINEPREFIX/drive_c/windows/*/gecko/*/wine_gecko*" >/dev/null || compgen -G "/usr/share/wine/gecko/*" >/dev/null; then
  license_check="visible 101 0"
  text_check="visible 103 0"
else
  license_check='contains 101 "You must accept these terms & conditions."'
  text_check='contains 103 "Welcome\nThis installs Demo."'
fi
started=$(date +%s)
dialog html-text-and-license <<EOF2
start $work/html/dest $work/html/setup.exe
window "License terms"
$license_check
shot license-dialog-html
click 1
window "HTML demo"
$text_check
shot start-dialog-html
click 2
exit 255
EOF2
took=$(( $(date +%s) - started ))
[ "$case_ran" = 0 ] || echo "   the HTML case took $took s (a browser wait of its own would take 10 s per text)"

