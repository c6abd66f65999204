// Result objects of a query session as JSON: getter names as keys, arrays
// as arrays, a null result as null. Nothing here takes or drops references.
#pragma once

#include <nlohmann/json.hpp>

#include "ymnetflowaction/appnetflowaction.h"

namespace netflowhost {

nlohmann::json toJson(const ymnetflowaction::AppNetflow* row);
nlohmann::json toJson(const ymnetflowaction::DomainAction* row);
nlohmann::json toJson(const ymnetflowaction::AppFlow* point);
nlohmann::json toJson(const ymnetflowaction::AppData* app);
nlohmann::json toJson(const ymnetflowaction::AppString* text);
nlohmann::json toJson(const ymnetflowaction::AppActionSummary& summary);
nlohmann::json toJson(const ymnetflowaction::DomainActionSummary& summary);

// Any of the five arrays: its elements in order, or null.
template <class Array>
nlohmann::json arrayJson(const Array* array) {
  if (!array) return nullptr;
  nlohmann::json out = nlohmann::json::array();
  const int32_t size = array->size();
  for (int32_t i = 0; i < size; ++i) out.push_back(toJson(array->at(static_cast<uint32_t>(i))));
  return out;
}

}  // namespace netflowhost
