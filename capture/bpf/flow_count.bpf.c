// Counts payload bytes per socket and peer, and notes who created each
// socket. Every program lets every packet and every socket through: a
// return of 1 means "allow" whatever happened before it.
#include <linux/bpf.h>
#include <linux/in.h>
#include <linux/if_ether.h>
#include <linux/ip.h>
#include <linux/ipv6.h>
#include <bpf/bpf_helpers.h>
#include <bpf/bpf_endian.h>

#include "flow_maps.h"

// From the socket layer; not in the UAPI headers.
#define AF_INET 2
#define AF_INET6 10

char LICENSE[] SEC("license") = "Dual BSD/GPL";

// Set before loading: the command-name helper needs CAP_PERFMON, and the
// verifier passes over the call when this is false.
const volatile __u8 with_command = 1;

struct {
  __uint(type, BPF_MAP_TYPE_LRU_HASH);
  __uint(max_entries, FLOW_OWNER_ENTRIES);
  __type(key, __u64);
  __type(value, struct flow_owner);
} owners SEC(".maps");

struct {
  __uint(type, BPF_MAP_TYPE_LRU_HASH);
  __uint(max_entries, FLOW_COUNT_ENTRIES);
  __type(key, struct flow_key);
  __type(value, struct flow_bytes);
} flows SEC(".maps");

// Socket creations and releases: user space reads /proc/PID/exe while
// the creator is most likely still alive, and learns which sockets are
// closed without reading the owners map.
struct {
  __uint(type, BPF_MAP_TYPE_RINGBUF);
  __uint(max_entries, FLOW_EVENT_BYTES);
} events SEC(".maps");

SEC("cgroup/sock_create")
int note_creation(struct bpf_sock* sk) {
  if (sk->family != AF_INET && sk->family != AF_INET6) return 1;
  if (sk->protocol != IPPROTO_TCP && sk->protocol != IPPROTO_UDP) return 1;
  __u64 cookie = bpf_get_socket_cookie(sk);
  struct flow_owner owner = {};
  owner.pid = bpf_get_current_pid_tgid() >> 32;
  owner.uid = (__u32)bpf_get_current_uid_gid();
  if (with_command) bpf_get_current_comm(owner.comm, sizeof owner.comm);
  bpf_map_update_elem(&owners, &cookie, &owner, BPF_ANY);
  struct flow_event event = {.cookie = cookie, .pid = owner.pid, .kind = FLOW_EVENT_CREATED};
  bpf_ringbuf_output(&events, &event, sizeof event, 0);
  return 1;
}

SEC("cgroup/sock_release")
int note_release(struct bpf_sock* sk) {
  if (sk->family != AF_INET && sk->family != AF_INET6) return 1;
  if (sk->protocol != IPPROTO_TCP && sk->protocol != IPPROTO_UDP) return 1;
  __u64 cookie = bpf_get_socket_cookie(sk);
  struct flow_event event = {.cookie = cookie, .pid = bpf_get_current_pid_tgid() >> 32, .kind = FLOW_EVENT_RELEASED};
  struct flow_owner* owner = bpf_map_lookup_elem(&owners, &cookie);
  if (owner) {
    owner->closed = 1;
    bpf_ringbuf_output(&events, &event, sizeof event, 0);
    return 1;
  }
  // Accepted sockets and those older than the programs have no record:
  // the process closing one is the best owner known.
  struct flow_owner fresh = {};
  fresh.closed = 1;
  fresh.pid = event.pid;
  fresh.uid = (__u32)bpf_get_current_uid_gid();
  if (with_command) bpf_get_current_comm(fresh.comm, sizeof fresh.comm);
  bpf_map_update_elem(&owners, &cookie, &fresh, BPF_NOEXIST);
  bpf_ringbuf_output(&events, &event, sizeof event, 0);
  return 1;
}

static __always_inline void count(struct __sk_buff* skb, int outgoing) {
  __u64 cookie = bpf_get_socket_cookie(skb);
  if (cookie == 0) return;
  struct flow_key key = {};
  key.cookie = cookie;
  __u32 header = 0;
  __u8 protocol = 0;
  if (skb->protocol == bpf_htons(ETH_P_IP)) {
    struct iphdr ip;
    if (bpf_skb_load_bytes(skb, 0, &ip, sizeof ip)) return;
    header = ip.ihl * 4;
    protocol = ip.protocol;
    key.family = 4;
    __builtin_memcpy(key.remote, outgoing ? &ip.daddr : &ip.saddr, 4);
    __builtin_memcpy(key.local, outgoing ? &ip.saddr : &ip.daddr, 4);
  } else if (skb->protocol == bpf_htons(ETH_P_IPV6)) {
    struct ipv6hdr ip6;
    if (bpf_skb_load_bytes(skb, 0, &ip6, sizeof ip6)) return;
    header = sizeof ip6;
    protocol = ip6.nexthdr;
    key.family = 6;
    __builtin_memcpy(key.remote, outgoing ? &ip6.daddr : &ip6.saddr, 16);
    __builtin_memcpy(key.local, outgoing ? &ip6.saddr : &ip6.daddr, 16);
  } else {
    return;
  }
  __u16 ports[2];
  if (bpf_skb_load_bytes(skb, header, ports, sizeof ports)) return;
  __u32 transport = 8;
  if (protocol == IPPROTO_TCP) {
    __u8 offset;
    if (bpf_skb_load_bytes(skb, header + 12, &offset, 1)) return;
    transport = (offset >> 4) * 4;
  } else if (protocol != IPPROTO_UDP) {
    return;
  }
  if (skb->len <= header + transport) return;  // no payload: handshakes, acks
  __u64 payload = skb->len - header - transport;
  key.protocol = protocol;
  key.remote_port = bpf_ntohs(outgoing ? ports[1] : ports[0]);
  key.local_port = bpf_ntohs(outgoing ? ports[0] : ports[1]);

  struct flow_bytes* bytes = bpf_map_lookup_elem(&flows, &key);
  if (!bytes) {
    struct flow_bytes zero = {};
    bpf_map_update_elem(&flows, &key, &zero, BPF_NOEXIST);
    bytes = bpf_map_lookup_elem(&flows, &key);
    if (!bytes) return;
  }
  __u64 packets = skb->gso_segs > 1 ? skb->gso_segs : 1;
  if (outgoing) {
    __sync_fetch_and_add(&bytes->sent, payload);
    __sync_fetch_and_add(&bytes->sent_packets, packets);
  } else {
    __sync_fetch_and_add(&bytes->received, payload);
    __sync_fetch_and_add(&bytes->received_packets, packets);
  }
}

SEC("cgroup_skb/egress")
int count_egress(struct __sk_buff* skb) {
  count(skb, 1);
  return 1;
}

SEC("cgroup_skb/ingress")
int count_ingress(struct __sk_buff* skb) {
  count(skb, 0);
  return 1;
}
