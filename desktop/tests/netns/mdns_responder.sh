#!/usr/bin/env bash
# The embedded mDNS responder inside a namespace of its own.
set -euo pipefail
source "$QUORL_SOURCE_DIR/scripts/netns-lan.sh"
lan=qmd$$
lan_up "$lan" 1
ip netns exec "$(lan_host "$lan" 1)" \
  "$QUORL_BINARY_DIR/desktop/tests/support/netns/mdns_responder_tests"
