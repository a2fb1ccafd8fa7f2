#include "server/content/content_services.h"

#include "server/content/control_services.h"
#include "server/content/info_services.h"
#include "server/core/server.h"
#include "server/slides/previews.h"

namespace kestrova::server::content {

void registerServices(ServerEnv& env, ServiceRegistry& registry) {
  ContentEnv content{env.database, {}};
  if (auto previews = registry.find<slides::Previews>()) {
    content.previews = [previews](std::int64_t imageId, int size) {
      return previews->imagePreview(imageId, size);
    };
  }
  registry.add(PortRole::Info, std::make_unique<StorageProvider>(content));
  registry.add(PortRole::Info, std::make_unique<DatasetContentProvider>(content));
  registry.add(PortRole::Info, std::make_unique<AttributeProvider>(content));
  registry.add(PortRole::Control, std::make_unique<DataControlProvider>(content));
  registry.add(PortRole::Control, std::make_unique<UserControlProvider>(content));
  registry.add(PortRole::Control, std::make_unique<DsAccessControlProvider>(content));
  registry.add(PortRole::Control, std::make_unique<InviteControlProvider>(content));
}

}  // namespace kestrova::server::content
