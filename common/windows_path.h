// Windows path forms that are plain text work, shared by the registry writers and their tests.
#pragma once

#include <string>
#include <string_view>

namespace common {

// The plain form of a path the system gave us: a leading "\\?\" is dropped when what follows is an
// ordinary drive path that means the same without it; any other path comes back unchanged.
//
// Ordinary means: a drive letter, ":" and "\", then parts of at most 255 characters with no
// control character, none of  " * / : < > ? \ |  inside, none ending in a space or a dot (which
// also rules out "." and ".."), and none named after a reserved device (CON, PRN, AUX, NUL,
// COM1-COM9, LPT1-LPT9, with or without an extension); the whole path as given at most 260
// characters. Under "\\?\" the system reads every such character literally, while the plain form
// would be rewritten, so any of them means the prefix has to stay. "\\?\UNC\..." stays as it is.
std::u16string plain_windows_path(std::u16string_view path);

}  // namespace common
