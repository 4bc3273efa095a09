#!/usr/bin/env bash
# The Linux stub as a person meets it: run in tmux at 80x24, answers typed, the screen read back.
# The cases are the table in tests/terminal/terminal_cases.py; every final screen is kept in
# out/terminal/ (NAME.txt as text, NAME.ansi.txt with the colours as escapes).
set -u
command -v tmux >/dev/null 2>&1 || { echo "SKIP: tmux is not installed"; exit 77; }
command -v python3 >/dev/null 2>&1 || { echo "SKIP: python3 is not installed"; exit 77; }
source_dir=${ZUP_SOURCE:-$(cd "$(dirname "$0")/../.." && pwd)}
exec python3 "$source_dir/tests/terminal/terminal_cases.py" --build "${ZUP_BUILD:?}" \
    --stub "${ZUP_LINUX_STUB:-}" --source "$source_dir" --screens "$source_dir/out/terminal" "$@"
