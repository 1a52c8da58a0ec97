#!/usr/bin/env bash
# Two shells in nearby mode on two hosts of a simulated LAN find each other
# over mDNS, link, and exchange a message and a direct frame both ways.
set -euo pipefail
source "$QUORL_SOURCE_DIR/scripts/netns-lan.sh"
lan=qmn$$
lan_up "$lan" 2
node="$QUORL_BINARY_DIR/desktop/tests/support/mesh_node/mesh_node"
ip netns exec "$(lan_host "$lan" 1)" timeout 90 "$node" ann bea &
first=$!
ip netns exec "$(lan_host "$lan" 2)" timeout 90 "$node" bea ann &
second=$!
status=0
wait "$first" || status=1
wait "$second" || status=1
exit "$status"
