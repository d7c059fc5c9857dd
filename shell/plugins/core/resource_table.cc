/*
 * Hands out increasing ids for page resources, keeps them in a map until closed, and creates the
 * table on first request.
 */
#include "shell/plugins/core/resource_table.h"

#include "shell/core/app.h"

namespace shell {

std::uint32_t ResourceTable::add(std::shared_ptr<Resource> resource) {
  // Post-increment, so the first id is 1 and each later add takes the next number.
  const std::uint32_t rid = next_id_++;
  resources_.emplace(rid, std::move(resource));
  return rid;
}

bool ResourceTable::close(std::uint32_t rid) { return resources_.erase(rid) > 0; }

ResourceTable& resource_table(App& app) {
  if (auto* table = app.try_state<ResourceTable>()) return *table;
  app.manage(std::make_shared<ResourceTable>());
  return *app.try_state<ResourceTable>();
}

}  // namespace shell
