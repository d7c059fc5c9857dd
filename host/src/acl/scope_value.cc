/*
 * Implements the kind query, JSON conversion and equality of ScopeValue by dispatching on its
 * variant, plus a JSON conversion for a whole list; lists and maps convert recursively through
 * these same functions.
 */
#include "host/src/acl/scope_value.h"

#include <type_traits>

namespace host {

// Compilation stops if moving a ScopeValue could throw, so a growing List moves its elements
// instead of copying them.
static_assert(std::is_nothrow_move_constructible_v<ScopeValue>);

ScopeValue::Kind ScopeValue::kind() const {
  // The indices follow the variant's order: monostate, bool, int64, double, string, List, Map.
  // Both number alternatives give kNumber, and index 6 falls to default. Reordering the variant
  // breaks this mapping.
  switch (data_.index()) {
    case 0: return Kind::kNull;
    case 1: return Kind::kBool;
    case 2:
    case 3: return Kind::kNumber;
    case 4: return Kind::kText;
    case 5: return Kind::kList;
    default: return Kind::kMap;
  }
}

nlohmann::json ScopeValue::to_json() const {
  return std::visit(
      [](const auto& value) -> nlohmann::json {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return nullptr;
        } else if constexpr (std::is_same_v<T, List>) {
          // Qualified so the free overload for lists is called, not the member to_json, which
          // takes no argument.
          return host::to_json(value);
        } else if constexpr (std::is_same_v<T, Map>) {
          nlohmann::json object = nlohmann::json::object();
          for (const auto& [key, member] : value) object[key] = member.to_json();
          return object;
        } else {
          // Reached only by bool, int64, double and string, which convert directly, so an int64
          // stays a JSON integer.
          return value;
        }
      },
      data_);
}

// Variant equality needs the same alternative and equal values, so integer 1 and double 1.0 are
// unequal.
bool ScopeValue::operator==(const ScopeValue& other) const { return data_ == other.data_; }

nlohmann::json to_json(const ScopeValue::List& values) {
  nlohmann::json array = nlohmann::json::array();
  for (const ScopeValue& value : values) array.push_back(value.to_json());
  return array;
}

}  // namespace host
