#include "shell/plugins/global_shortcut/global_shortcut_plugin.h"

#include "shell/plugins/core/command_support.h"

namespace shell {

// No system-wide shortcuts in this shell: the page's shortcut calls fail and it goes on.
Plugin make_global_shortcut_plugin() {
  return make_unsupported_plugin("global-shortcut",
                                 {"is_registered", "register", "register_all", "unregister", "unregister_all"});
}

}  // namespace shell
