// Where the single-instance lock and the hand-over socket live on Linux (shared by the
// implementation and its tests).
//
// The lock is the file <runtime folder>/I-sim, which no length limit applies to. The socket is
// <runtime folder>/I-sic when that path fits in a socket address (108 bytes), else "socket" in a
// private folder that the first process makes under /tmp. Wherever it is, the first process
// writes the socket's path, ended by a newline, into the lock file it holds, and a later process
// reads it there: the lock file lies in a folder private to the user, and the socket's folder is
// checked the same way before a later process connects.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace platform {

// The user's runtime folder: $XDG_RUNTIME_DIR when it is a folder of this user that nobody else
// may enter, else <$TMPDIR or /tmp>/runtime-<uid>, made (mode 0700) or checked the same way.
common::Result<std::string> runtime_directory();

// runtime folder + "/" + identifier + suffix. Refuses an identifier that is not a plain file name.
common::Result<std::string> instance_object_path(const std::string& identifier, std::string_view suffix);

// Whether `path` fits in a Unix-domain socket address.
bool fits_socket_address(std::string_view path);

// Where a first process puts its socket.
struct ChannelLocation {
  std::string socket;
  std::string own_folder;  // the private folder made for it; empty when it is the runtime folder
};

// Picks the socket's place, making its own folder when the runtime folder's path is too long.
// Call it holding the lock: what an earlier first process of `identifier` left behind is removed.
common::Result<ChannelLocation> make_channel_location(const std::string& identifier);
// Removes the socket and the folder made for it.
void remove_channel_location(const ChannelLocation& location);

// Writes `socket_path` into the lock file of `identifier`; an empty path withdraws it.
common::Status publish_channel(const std::string& identifier, std::string_view socket_path);
// The socket path that the holder of the lock published: complete (newline-ended), absolute, fit
// for a socket address, in a folder of this user that nobody else may enter.
common::Result<std::string> published_channel(const std::string& identifier);

}  // namespace platform
