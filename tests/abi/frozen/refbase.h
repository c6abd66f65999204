// Frozen: the counted object as the product defines it. Every counted
// interface starts with these two operations; a task adds run as its third.
// Written from the product's tables, never from ympublic/: a change there
// must meet this copy and fail the layout check.
#pragma once

#include <cstdint>

namespace Ym {

constexpr int32_t INITIAL_REF = 0x10000000;

class RefBase {
 public:
  virtual void addRef() = 0;                    // 0
  virtual int32_t release() = 0;                // 1: 1 when it destroyed the object

 protected:
  ~RefBase() = default;
};

class Task : public RefBase {
 public:
  virtual void run() = 0;                       // 2

 protected:
  ~Task() = default;
};

}  // namespace Ym
