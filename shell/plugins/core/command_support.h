// What the shell's own plugins share: reading a command's arguments, the errors commands answer
// with, and plugins whose commands this shell does not carry out.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/backend.h"
#include "shell/core/plugin.h"

namespace shell {

// "invalid args `<key>` for command `<name>`: <reason>"
CommandResult invalid_args(const Invocation& call, std::string_view key, std::string_view reason);
// A failure of the platform, as the page's error value.
CommandResult command_error(const common::Error& error);
// "the command <command text> is not supported on this platform"
CommandResult unsupported_command(const Invocation& call);

// The argument under `key`; nothing when it is absent or null.
const Json* argument(const Invocation& call, std::string_view key);
// A text argument that must be there.
common::Result<std::string, Json> text_argument(const Invocation& call, std::string_view key);
// A resource id: the argument under `key`, or `value` given under that key.
common::Result<std::uint32_t, Json> rid_argument(const Invocation& call, std::string_view key = "rid");
common::Result<std::uint32_t, Json> rid_value(const Invocation& call, std::string_view key, const Json& value);
// "resource id <rid> is invalid"
CommandResult invalid_resource(std::uint32_t rid);

// A plugin that knows the listed commands but cannot carry them out here: each fails with the
// unsupported-command error; other commands are not found.
Plugin make_unsupported_plugin(std::string name, std::vector<std::string> commands);
// The same answer for the listed commands, for plugins that carry out only some of theirs.
std::optional<CommandResult> unsupported_if_listed(const Invocation& call, const std::vector<std::string>& commands);

// A size or position as the page tags it: {"Logical": {first, second}} or {"Physical": {first,
// second}}, under `key`; values stay within a range every platform's window calls take.
struct TaggedGeometry {
  double a = 0, b = 0;  // width and height, or x and y
  bool logical = true;
};
common::Result<TaggedGeometry, Json> tagged_geometry(const Invocation& call, std::string_view key, const char* first,
                                                     const char* second, bool non_negative);

// JSON forms of screen geometry, in physical pixels.
Json to_json(PhysicalSize size);
Json to_json(PhysicalPosition position);
Json to_json(const std::optional<Monitor>& monitor);

}  // namespace shell
