// The clauses of a statement: WHERE, ORDER BY, LIMIT/OFFSET, DISTINCT.
//
//   where(c(&M::appid) == appId && c(&M::timestamp) >= start && c(&M::timestamp) < end)
//   order_by(&M::timestamp), limit(10, offset(0)), distinct(&M::appid)
//
// A condition compares one column with one value; conditions join with AND
// only. Values are converted to the member's own type first and always
// travel as bound parameters; the statement text holds nothing but declared
// column names, operators and "?".
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "sqlite/schema.h"

namespace sqlite {

struct comparison {
  field_id field;
  const char* op;  // one of = <> < <= > >=
  value operand;
};

// Comparisons joined by AND.
struct conjunction {
  std::vector<comparison> terms;
};

inline conjunction operator&&(comparison a, comparison b) { return {{std::move(a), std::move(b)}}; }
inline conjunction operator&&(conjunction a, comparison b) {
  a.terms.push_back(std::move(b));
  return a;
}
inline conjunction operator&&(comparison a, conjunction b) {
  b.terms.insert(b.terms.begin(), std::move(a));
  return b;
}
inline conjunction operator&&(conjunction a, conjunction b) {
  a.terms.insert(a.terms.end(), b.terms.begin(), b.terms.end());
  return a;
}

template <class T, class F>
struct column_ref {
  F T::*member;

  template <class V>
  comparison compare(const char* op, const V& v) const {
    return {field_of(member), op, field_traits<F>::to_value(static_cast<F>(v))};
  }
  template <class V> comparison operator==(const V& v) const { return compare("=", v); }
  template <class V> comparison operator!=(const V& v) const { return compare("<>", v); }
  template <class V> comparison operator<(const V& v) const { return compare("<", v); }
  template <class V> comparison operator<=(const V& v) const { return compare("<=", v); }
  template <class V> comparison operator>(const V& v) const { return compare(">", v); }
  template <class V> comparison operator>=(const V& v) const { return compare(">=", v); }
};

// The column bound to `member`, for use in a condition.
template <class T, class F>
column_ref<T, F> c(F T::*member) {
  return {member};
}

struct where_t {
  conjunction condition;
};
inline where_t where(comparison single) { return {{{std::move(single)}}}; }
inline where_t where(conjunction all) { return {std::move(all)}; }

struct order_by_t {
  field_id field;
  bool descending = false;
  order_by_t desc() const { return {field, true}; }
};
template <class T, class F>
order_by_t order_by(F T::*member) {
  return {field_of(member)};
}

struct offset_t {
  int64_t rows;
};
inline offset_t offset(int64_t rows) { return {rows}; }

struct limit_t {
  int64_t rows;
  int64_t skip = 0;
};
inline limit_t limit(int64_t rows) { return {rows}; }
inline limit_t limit(int64_t rows, offset_t skip) { return {rows, skip.rows}; }

template <class T, class F>
struct distinct_t {
  F T::*member;
};
template <class T, class F>
distinct_t<T, F> distinct(F T::*member) {
  return {member};
}

// The clauses of one statement, gathered from any mix of the above.
struct clauses {
  std::vector<comparison> conditions;
  std::vector<order_by_t> order;
  bool limited = false;
  limit_t limit{0};

  void add(const where_t& w) {
    conditions.insert(conditions.end(), w.condition.terms.begin(), w.condition.terms.end());
  }
  void add(const order_by_t& o) { order.push_back(o); }
  void add(const limit_t& l) {
    limited = true;
    limit = l;
  }

  template <class... C>
  static clauses of(const C&... parts) {
    clauses all;
    (all.add(parts), ...);
    return all;
  }
};

}  // namespace sqlite
