// The layout the BPF programs and user space share. Plain C, fixed-width
// fields, no implicit padding.
#pragma once

#ifdef __cplusplus
#include <cstdint>
typedef uint8_t flow_u8;
typedef uint32_t flow_u32;
typedef uint16_t flow_u16;
typedef uint64_t flow_u64;
#else
typedef __u8 flow_u8;
typedef __u16 flow_u16;
typedef __u32 flow_u32;
typedef __u64 flow_u64;
#endif

// Map sizes. LRU maps: the oldest entries go first when a map is full, so
// a burst of sockets can cost attribution or counts of the oldest idle
// ones, never memory.
#define FLOW_OWNER_ENTRIES 65536
#define FLOW_COUNT_ENTRIES 65536
#define FLOW_EVENT_BYTES (256 * 1024)

struct flow_owner {
  flow_u32 pid;
  flow_u32 uid;
  char comm[16];
  flow_u8 closed;  // the owner closed it; counts may still arrive briefly
  flow_u8 pad[7];
};

// One socket and one peer: an unconnected UDP socket has as many keys as
// peers. Addresses in network order, ports in host order.
struct flow_key {
  flow_u64 cookie;
  flow_u8 remote[16];
  flow_u8 local[16];
  flow_u16 remote_port;
  flow_u16 local_port;
  flow_u8 family;  // 4 or 6
  flow_u8 protocol;
  flow_u8 pad[2];
};

// Payload bytes each way, and the packets that carried them (a segment
// offload counts as the segments it becomes).
struct flow_bytes {
  flow_u64 sent;
  flow_u64 received;
  flow_u64 sent_packets;
  flow_u64 received_packets;
};

// A socket's creation or release, as it happens.
#define FLOW_EVENT_CREATED 0
#define FLOW_EVENT_RELEASED 1

struct flow_event {
  flow_u64 cookie;
  flow_u32 pid;
  flow_u32 kind;
};
