// Counts payload bytes and packets per socket and peer, notes who created
// each socket, and copies the first bytes of what may name a peer. Every
// program lets every packet and every socket through: a return of 1 means
// "allow" whatever happened before it.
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
// Set before loading: whether the bytes that name peers are copied.
const volatile __u8 with_names = 1;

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

// Prefixes of the packets that name peers, and those lost to a full ring.
struct {
  __uint(type, BPF_MAP_TYPE_RINGBUF);
  __uint(max_entries, NAME_PREFIX_BYTES);
} prefixes SEC(".maps");

struct {
  __uint(type, BPF_MAP_TYPE_PERCPU_ARRAY);
  __uint(max_entries, 1);
  __type(key, __u32);
  __type(value, struct name_prefix);
} prefix_scratch SEC(".maps");

struct {
  __uint(type, BPF_MAP_TYPE_PERCPU_ARRAY);
  __uint(max_entries, 1);
  __type(key, __u32);
  __type(value, __u64);
} prefixes_lost SEC(".maps");

// Copies the first bytes of the payload at `offset` of the packet. Runs for
// a few packets of a connection only: its first outgoing ones, and DNS.
static __always_inline void copy_prefix(struct __sk_buff* skb, const struct flow_key* key, __u32 offset,
                                        __u64 payload, __u64 streamOffset, __u8 kind) {
  __u32 zero = 0;
  struct name_prefix* prefix = bpf_map_lookup_elem(&prefix_scratch, &zero);
  if (!prefix) return;
  __u32 length = payload > NAME_CHUNK_MASK ? NAME_CHUNK_MASK : (__u32)payload;
  length &= NAME_CHUNK_MASK;
  if (length == 0) return;
  if (bpf_skb_load_bytes(skb, offset, prefix->data, length)) return;
  prefix->key = *key;
  prefix->offset = streamOffset;
  prefix->length = length;
  prefix->kind = kind;
  __u64 size = __builtin_offsetof(struct name_prefix, data) + length;
  // User space reads the ring at least every 200 ms; it is woken early
  // only once a quarter of the ring waits, not for every copy.
  const __u64 waiting = bpf_ringbuf_query(&prefixes, BPF_RB_AVAIL_DATA);
  const __u64 wake = waiting > NAME_PREFIX_BYTES / 4 ? BPF_RB_FORCE_WAKEUP : BPF_RB_NO_WAKEUP;
  if (bpf_ringbuf_output(&prefixes, prefix, size, wake) != 0) {
    __u64* lost = bpf_map_lookup_elem(&prefixes_lost, &zero);
    if (lost) *lost += 1;
  }
}

// How much of a connection's outgoing stream may name its peer, from its
// first bytes: a TLS handshake up to its end (a ClientHello, in as many
// records as it takes), what looks like an HTTP request line its first
// NAME_REQUEST_BYTES, anything else nothing.
static __always_inline __u32 name_window(struct __sk_buff* skb, __u32 offset) {
  __u8 head[9];
  if (bpf_skb_load_bytes(skb, offset, head, 5)) return 0;
  if (head[0] == 22 && head[1] == 3) {
    // The handshake's own length, when the first packet holds it; each
    // further record of it adds a header of 5 bytes.
    if (bpf_skb_load_bytes(skb, offset, head, sizeof head)) return NAME_STREAM_BYTES;
    const __u32 hello = (__u32)head[6] << 16 | (__u32)head[7] << 8 | head[8];
    const __u32 end = 9 + hello + hello / 8 + 64;
    return end > NAME_STREAM_BYTES ? NAME_STREAM_BYTES : end;
  }
  if (head[0] >= 'A' && head[0] <= 'Z' && head[1] >= 'A' && head[1] <= 'Z') return NAME_REQUEST_BYTES;
  return 0;
}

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
  // Before the count: how far into the stream this packet starts.
  const __u64 before = outgoing ? bytes->sent : bytes->received;
  // A segment offload counts as the segments it becomes.
  const __u64 packets = skb->gso_segs > 1 ? skb->gso_segs : 1;
  if (outgoing) {
    __sync_fetch_and_add(&bytes->sent, payload);
    __sync_fetch_and_add(&bytes->sent_packets, packets);
  } else {
    __sync_fetch_and_add(&bytes->received, payload);
    __sync_fetch_and_add(&bytes->received_packets, packets);
  }
  if (!with_names) return;
  if (!outgoing && key.remote_port == NAME_DNS_PORT) {
    if (protocol == IPPROTO_UDP || before < NAME_DNS_STREAM_BYTES)
      copy_prefix(skb, &key, header + transport, payload, before, NAME_PREFIX_DNS);
  } else if (outgoing && protocol == IPPROTO_TCP) {
    if (before == 0) bytes->name_until = name_window(skb, header + transport);
    if (before < bytes->name_until) {
      const __u64 window = bytes->name_until - before;
      copy_prefix(skb, &key, header + transport, payload < window ? payload : window, before, NAME_PREFIX_OUTGOING);
    }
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
