# Simulated LANs for tests, made of network namespaces. Source this file.
#
#   lan_up NAME N   creates the namespaces NAME-1 … NAME-N, each with loopback
#                   and one veth link to a bridge in NAME-sw, addressed
#                   192.0.2.(10+i)/24; removed again by lan_down NAME (also
#                   installed as an EXIT trap).
#   lan_host NAME I prints the namespace name of host I.
# Addresses come from the documentation range; nothing is routed anywhere.

lan_host() { echo "$1-$2"; }

lan_down() {
  local name=$1 ns
  for ns in $(ip netns list | awk '{print $1}' | grep -E "^${name}-(sw|[0-9]+)$"); do
    ip netns pids "$ns" 2>/dev/null | xargs -r kill -9 2>/dev/null
    ip netns del "$ns" 2>/dev/null
  done
  return 0
}

lan_up() {
  local name=$1 count=$2 i host
  [[ $(id -u) == 0 ]] || { echo "lan_up: network namespaces need root" >&2; return 1; }
  lan_down "$name"
  trap "lan_down '$name'" EXIT
  ip netns add "$name-sw"
  ip -n "$name-sw" link add br0 type bridge
  ip -n "$name-sw" link set br0 up
  for ((i = 1; i <= count; i++)); do
    host=$(lan_host "$name" "$i")
    ip netns add "$host"
    ip -n "$host" link set lo up
    ip link add "qv$$h$i" netns "$host" type veth peer name "p$i" netns "$name-sw"
    ip -n "$host" link set "qv$$h$i" name eth0
    ip -n "$host" addr add "192.0.2.$((10 + i))/24" dev eth0
    ip -n "$host" link set eth0 up
    ip -n "$name-sw" link set "p$i" master br0
    ip -n "$name-sw" link set "p$i" up
  done
}
