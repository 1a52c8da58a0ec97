#!/bin/bash
# Reports the size of the stripped executable, with and without the packaged
# web content that it carries (the bytes between the symbols
# quorl_content_data_begin and quorl_content_data_end).
# Usage: executable_size.sh <executable>
set -euo pipefail
executable=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
objcopy --strip-all "$executable" "$work/stripped"
address() { nm "$executable" | awk -v name="$1" '$3 == name { print $1 }'; }
begin=$(address quorl_content_data_begin)
end=$(address quorl_content_data_end)
content=$((16#$end - 16#$begin))
stripped=$(stat -c %s "$work/stripped")
without=$((stripped - content))
mib() { awk -v b="$1" 'BEGIN { printf "%.2f MiB", b / 1048576 }'; }
echo "stripped executable: $stripped bytes ($(mib "$stripped"))"
echo "packaged web content: $content bytes"
echo "without the content: $without bytes ($(mib "$without"); target <= 5 MiB)"
