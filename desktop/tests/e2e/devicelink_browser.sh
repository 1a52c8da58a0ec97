#!/usr/bin/env bash
# The device link end to end with Chromium and the stand-in chat server (see
# web/tests/browser/devicelink-shell.e2e.mjs). Needs no display: the shell runs
# on the headless backend and Chromium headless.
set -euo pipefail
: "${QUORL_BINARY_DIR:?}" "${QUORL_SOURCE_DIR:?}"
cd "$QUORL_SOURCE_DIR/web"
exec node --test --test-reporter=spec tests/browser/devicelink-shell.e2e.mjs
