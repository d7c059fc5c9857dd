// A structured value as permissions carry it in their scopes: null, boolean, number, text,
// list or map. Maps keep their keys in byte order, as every map of the catalogue does.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace host {

class ScopeValue {
 public:
  enum class Kind : std::uint8_t { kNull, kBool, kNumber, kText, kList, kMap };

  using List = std::vector<ScopeValue>;
  // std::less<std::string> compares bytes as unsigned, a prefix first.
  using Map = std::map<std::string, ScopeValue>;

  ScopeValue() = default;
  ScopeValue(std::nullptr_t) {}
  ScopeValue(bool value) : data_(value) {}
  // Any signed integer is held as a 64-bit integer; a template keeps `int` from being
  // ambiguous between bool, int64 and double.
  template <std::signed_integral I>
  ScopeValue(I value) : data_(static_cast<std::int64_t>(value)) {}
  ScopeValue(double value) : data_(value) {}
  ScopeValue(std::string value) : data_(std::move(value)) {}
  // Without this a string literal would convert to bool.
  ScopeValue(const char* value) : data_(std::string(value)) {}
  ScopeValue(List value) : data_(std::move(value)) {}
  ScopeValue(Map value) : data_(std::move(value)) {}

  Kind kind() const;
  bool is_null() const { return std::holds_alternative<std::monostate>(data_); }

  // Each accessor gives the value when it is of that kind, else nullptr. A number is either an
  // integer or a floating-point value, never both.
  const bool* as_bool() const { return std::get_if<bool>(&data_); }
  const std::int64_t* as_integer() const { return std::get_if<std::int64_t>(&data_); }
  const double* as_double() const { return std::get_if<double>(&data_); }
  const std::string* as_text() const { return std::get_if<std::string>(&data_); }
  const List* as_list() const { return std::get_if<List>(&data_); }
  const Map* as_map() const { return std::get_if<Map>(&data_); }

  // The same value as JSON, for plugins that read their scopes in that form. Integers stay
  // integers; object members keep the map's order.
  nlohmann::json to_json() const;

  bool operator==(const ScopeValue& other) const;

 private:
  std::variant<std::monostate, bool, std::int64_t, double, std::string, List, Map> data_;
};

nlohmann::json to_json(const ScopeValue::List& values);

}  // namespace host
