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
// The first bytes of what names a peer (a DNS answer, a TLS ClientHello,
// an HTTP request head), copied to user space as they pass.
#define NAME_PREFIX_BYTES (1024 * 1024)
// The most copied of one packet, and a mask that keeps the verifier sure
// of it (one less than a power of two).
#define NAME_CHUNK_MASK 4095
// How far into a connection's outgoing stream the bytes are copied at
// most: a ClientHello with large key shares, split over segments and
// records, fits; a request head's Host line comes within its first 4 KiB.
#define NAME_STREAM_BYTES 8192
#define NAME_REQUEST_BYTES 4096
// How far into a DNS stream over TCP the answers are copied.
#define NAME_DNS_STREAM_BYTES 65536
#define NAME_DNS_PORT 53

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
  // How far into the outgoing stream its bytes are copied (a connection's
  // first payload decides): a TLS record's end, a request head's window,
  // or nothing for other protocols.
  flow_u32 name_until;
  flow_u32 pad;
};

// A socket's creation or release, as it happens.
#define FLOW_EVENT_CREATED 0
#define FLOW_EVENT_RELEASED 1

struct flow_event {
  flow_u64 cookie;
  flow_u32 pid;
  flow_u32 kind;
};

// What the copied bytes are: the start of a connection's outgoing stream,
// or a DNS answer (a datagram, or a piece of a DNS stream over TCP).
#define NAME_PREFIX_OUTGOING 0
#define NAME_PREFIX_DNS 1

struct name_prefix {
  struct flow_key key;
  flow_u64 offset;  // where the bytes start in the socket's stream (TCP)
  flow_u32 length;  // bytes in data
  flow_u8 kind;
  flow_u8 pad[3];
  flow_u8 data[NAME_CHUNK_MASK + 1];
};
