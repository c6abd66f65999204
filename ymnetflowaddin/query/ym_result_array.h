// The five result lists, one template: an ordered list of elements with one
// reference held on each. `at` lends an element without a reference; the
// array's last release releases every element in order, so an element the
// host addRef'd lives on until its own last release.
#pragma once

#include <cstdint>
#include <exception>
#include <vector>

#include "query/ym_app_data.h"
#include "query/ym_result_records.h"
#include "ym/refbase.h"
#include "ymnetflowaction/appnetflowaction.h"

template <class Interface, class Element>
class YmResultArray final : public Ym::RefBaseImpl<YmResultArray<Interface, Element>>, public Interface {
 public:
  YM_REFBASE_IMPL

  // A new array at INITIAL_REF holding one element per item, built by
  // `make(item)` (which returns a new element at INITIAL_REF), in the items'
  // order. Null for no items. Nothing leaks when an allocation fails on the
  // way: the half-built array and its elements are released.
  template <class Items, class Make>
  static YmResultArray* build(const Items& items, Make make) {
    if (items.empty()) return nullptr;
    auto* array = new YmResultArray();
    try {
      array->elements_.reserve(items.size());
      for (const auto& item : items) array->append(make(item));
    } catch (...) {
      array->release();
      throw;
    }
    return array;
  }

  YmResultArray() = default;

  // Takes the array's reference on `element` (non-null, usually new). Only
  // while filling: once handed out the array never changes. Should the list
  // fail to grow, the element is released, which ends a new one.
  void append(Element* element) {
    try {
      if (elements_.size() == elements_.capacity()) elements_.reserve(elements_.size() * 2 + 4);
    } catch (...) {
      element->release();
      throw;
    }
    element->addRef();
    elements_.push_back(element);  // cannot throw: the room is reserved
  }

  int32_t size() const override { return static_cast<int32_t>(elements_.size()); }

  Element* at(uint32_t index) const override {
    return index < elements_.size() ? elements_[index] : nullptr;
  }

 private:
  ~YmResultArray() override {
    for (Element* element : elements_) element->release();
  }

  std::vector<Element*> elements_;
};

using YmAppNetflowArray = YmResultArray<ymnetflowaction::AppNetflowArray, ymnetflowaction::AppNetflow>;
using YmDomainActionArray = YmResultArray<ymnetflowaction::DomainActionArray, ymnetflowaction::DomainAction>;
using YmAppFlowArray = YmResultArray<ymnetflowaction::AppFlowArray, ymnetflowaction::AppFlow>;
using YmAppDataArray = YmResultArray<ymnetflowaction::AppDataArray, ymnetflowaction::AppData>;
using YmAppStringArray = YmResultArray<ymnetflowaction::AppStringArray, ymnetflowaction::AppString>;
