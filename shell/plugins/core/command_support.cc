/*
 * Shared helpers for plugin command handlers. The argument readers turn bad input into an
 * invalid-args failure, carried as the JSON error value a command returns. Other helpers fail
 * known but unsupported commands and write screen geometry as JSON. The readers build on argument,
 * which treats a missing key and a null value alike, so callers test a single pointer.
 */
#include "shell/plugins/core/command_support.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace shell {

// For key "rid" on command close this gives: invalid args `rid` for command `close`: expected a
// resource id.
CommandResult invalid_args(const Invocation& call, std::string_view key, std::string_view reason) {
  return common::fail(Json("invalid args `" + std::string(key) + "` for command `" + std::string(call.name) +
                           "`: " + std::string(reason)));
}

CommandResult command_error(const common::Error& error) { return common::fail(Json(error.message)); }

// Uses call.command, the full command text, where invalid_args uses call.name.
CommandResult unsupported_command(const Invocation& call) {
  return common::fail(Json("the command " + std::string(call.command) + " is not supported on this platform"));
}

// Args that are not an object, such as an array, also give nothing, so every reader reports such a
// call as a missing argument.
const Json* argument(const Invocation& call, std::string_view key) {
  if (!call.args.is_object()) return nullptr;
  const auto it = call.args.find(key);
  if (it == call.args.end() || it->is_null()) return nullptr;
  return &*it;
}

// A missing or null value and a value of another kind fail with different reasons, both under the
// same key.
common::Result<std::string, Json> text_argument(const Invocation& call, std::string_view key) {
  const Json* value = argument(call, key);
  if (!value) return common::fail(invalid_args(call, key, "a text is required").error());
  if (!value->is_string()) return common::fail(invalid_args(call, key, "expected a text").error());
  return value->get<std::string>();
}

// Integers from 0 to 4294967295 pass; -1, 2.5 and 4294967296 all fail with the same reason.
common::Result<std::uint32_t, Json> rid_value(const Invocation& call, std::string_view key, const Json& value) {
  if (!value.is_number_integer() || value.get<std::int64_t>() < 0 ||
      value.get<std::int64_t>() > std::numeric_limits<std::uint32_t>::max())
    return common::fail(invalid_args(call, key, "expected a resource id").error());
  return value.get<std::uint32_t>();
}

common::Result<std::uint32_t, Json> rid_argument(const Invocation& call, std::string_view key) {
  const Json* value = argument(call, key);
  if (!value) return common::fail(invalid_args(call, key, "expected a resource id").error());
  return rid_value(call, key, *value);
}

CommandResult invalid_resource(std::uint32_t rid) {
  return common::fail(Json("resource id " + std::to_string(rid) + " is invalid"));
}

std::optional<CommandResult> unsupported_if_listed(const Invocation& call, const std::vector<std::string>& commands) {
  // A name not in the list returns nothing, so the call counts as not found rather than
  // unsupported.
  if (std::find(commands.begin(), commands.end(), call.name) == commands.end()) return std::nullopt;
  return unsupported_command(call);
}

Plugin make_unsupported_plugin(std::string name, std::vector<std::string> commands) {
  Plugin plugin;
  plugin.name = std::move(name);
  // The list is held once as a shared constant, so every copy of the handler reads the same
  // unchanging list.
  auto known = std::make_shared<const std::vector<std::string>>(std::move(commands));
  plugin.commands = [known](Invocation& call) { return unsupported_if_listed(call, *known); };
  return plugin;
}

namespace {
// Far beyond any screen, small enough for every platform's window calls.
constexpr double kMaxCoordinate = 1 << 20;
}  // namespace

// Requires an object with exactly one key, Logical or Physical, whose value holds numeric fields
// named first and second. Any shape error gives one message naming both fields. With first "width"
// and second "height", {"Physical": {"width": 800, "height": 600}} yields a = 800, b = 600 and
// logical false.
common::Result<TaggedGeometry, Json> tagged_geometry(const Invocation& call, std::string_view key, const char* first,
                                                     const char* second, bool non_negative) {
  const Json* value = argument(call, key);
  const std::string expected = std::string("expected {\"Logical\" or \"Physical\": {") + first + ", " + second + "}}";
  if (!value || !value->is_object() || value->size() != 1)
    return common::fail(invalid_args(call, key, expected).error());
  const auto entry = value->begin();
  const std::string tag = entry.key();
  const Json& inner = entry.value();
  if ((tag != "Logical" && tag != "Physical") || !inner.is_object() || !inner.contains(first) ||
      !inner.contains(second) || !inner[first].is_number() || !inner[second].is_number())
    return common::fail(invalid_args(call, key, expected).error());
  TaggedGeometry g{inner[first].get<double>(), inner[second].get<double>(), tag == "Logical"};
  // With non_negative set, the lower bound is 0; otherwise values may go down to -1048576. Every
  // value must be finite and at most 1048576, so NaN and infinity fail as out of range.
  const double low = non_negative ? 0 : -kMaxCoordinate;
  if (!std::isfinite(g.a) || !std::isfinite(g.b) || g.a < low || g.b < low || g.a > kMaxCoordinate ||
      g.b > kMaxCoordinate)
    return common::fail(invalid_args(call, key, "out of range").error());
  return g;
}

Json to_json(PhysicalSize size) { return Json{{"width", size.width}, {"height", size.height}}; }

Json to_json(PhysicalPosition position) { return Json{{"x", position.x}, {"y", position.y}}; }

// An absent monitor becomes JSON null. A monitor with no name keeps the key with a null value, and
// workArea nests its own position and size.
Json to_json(const std::optional<Monitor>& monitor) {
  if (!monitor) return nullptr;
  return Json{
      {"name", monitor->name ? Json(*monitor->name) : Json(nullptr)},
      {"position", to_json(monitor->position)},
      {"size", to_json(monitor->size)},
      {"workArea", {{"position", to_json(monitor->work_area_position)}, {"size", to_json(monitor->work_area_size)}}},
      {"scaleFactor", monitor->scale_factor}};
}

}  // namespace shell
