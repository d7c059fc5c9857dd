// Objects the page refers to by a resource id (images so far), held until the page closes them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

namespace shell {

class App;

struct Resource {
  virtual ~Resource() = default;
};

class ResourceTable {
 public:
  // Ids start at 1 and are never reused within a run.
  std::uint32_t add(std::shared_ptr<Resource> resource);
  template <class T>
  std::shared_ptr<T> get(std::uint32_t rid) const {
    const auto it = resources_.find(rid);
    return it == resources_.end() ? nullptr : std::dynamic_pointer_cast<T>(it->second);
  }
  // False when no resource has this id.
  bool close(std::uint32_t rid);
  std::size_t size() const { return resources_.size(); }

 private:
  std::map<std::uint32_t, std::shared_ptr<Resource>> resources_;
  std::uint32_t next_id_ = 1;
};

// The application's table, made on first use.
ResourceTable& resource_table(App& app);

}  // namespace shell
