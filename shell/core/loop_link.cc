#include "shell/core/loop_link.h"

#include "shell/core/app.h"

namespace shell {

void LoopLink::post(std::function<void(App&)> task) {
  // Held across the back-end's post so that the application cannot finish going meanwhile.
  std::lock_guard lock(mutex_);
  if (!app_) return;
  app_->backend().post([self = shared_from_this(), task = std::move(task)] {
    if (App* app = self->app()) task(*app);
  });
}

void LoopLink::close() {
  std::lock_guard lock(mutex_);
  app_ = nullptr;
}

}  // namespace shell
