#!/bin/bash
# Two Quorl instances, each in a network namespace of its own on a simulated
# LAN, find each other by mDNS and exchange a nearby message through their
# pages (see desktop/tests/support/web/nearby_chat.py). Needs root.
set -euo pipefail
source "$QUORL_SOURCE_DIR/scripts/netns-lan.sh"

lan="qnc$$"
lan_up "$lan" 2
ip netns exec "$(lan_host "$lan" 1)" \
  python3 "$QUORL_SOURCE_DIR/desktop/tests/support/web/nearby_chat.py" "$(lan_host "$lan" 2)" 192.0.2.12
