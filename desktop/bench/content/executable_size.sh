#!/bin/bash
# Reports the size of the stripped executable, with and without the packaged
# web content that it carries. Usage: executable_size.sh <executable>
set -euo pipefail
executable=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
objcopy --strip-all "$executable" "$work/stripped"
objcopy --strip-all --remove-section=.rodata.quorl_content_data "$executable" "$work/without-content"
size_of() { stat -c %s "$1"; }
mib() { awk -v b="$1" 'BEGIN { printf "%.2f MiB", b / 1048576 }'; }
stripped=$(size_of "$work/stripped")
without=$(size_of "$work/without-content")
echo "stripped executable: $stripped bytes ($(mib "$stripped"))"
echo "packaged web content: $((stripped - without)) bytes"
echo "without the content: $without bytes ($(mib "$without"); target <= 5 MiB)"
