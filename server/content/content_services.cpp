/*
 * Puts the content part's providers into the service registry and sets an access check in front of
 * the image port's speed test. registerServices first completes one ContentEnv and then passes it
 * to every provider it creates. Last, it takes the tile service that is already registered and
 * puts it back wrapped in CheckedTileProvider, so the part that supplies tiles has to register
 * before this one.
 */
#include "server/content/content_services.h"

#include "server/content/access.h"
#include "server/content/control_services.h"
#include "server/content/info_services.h"
#include "server/core/auth_context.h"
#include "server/core/server.h"
#include "server/core/validation.h"
#include "server/slides/previews.h"

#include <grpcpp/grpcpp.h>

#include "tile_service.grpc.pb.h"

namespace kestrova::server::content {

namespace {

// The speed test may name a dataset (the client leaves it 0); datasets are this part's, so the
// check of that number is made here, before the image port's own service runs.
class CheckedTileProvider final : public tile_service::TileProvider::Service {
 public:
  // Takes ownership of inner, which must not be null because both handlers call through it. The
  // database is held by reference and has to outlive this object.
  CheckedTileProvider(Database& db, std::unique_ptr<tile_service::TileProvider::Service> inner)
      : m_db(db), m_inner(std::move(inner)) {}

  grpc::Status getTile(grpc::ServerContext* ctx, const tile_service::TileRequest* req,
                       tile_service::Tile* resp) override {
    return m_inner->getTile(ctx, req, resp);
  }

  grpc::Status speedTest(grpc::ServerContext* ctx, const tile_service::SpeedTestRequest* req,
                         grpc::ServerWriter<tile_service::Tile>* writer) override {
    // Zero skips the user check altogether. A dsId of 7 needs a session whose user may reach
    // dataset 7; otherwise the status goes back before the inner service streams a tile.
    if (req->dsid() < 0) return invalidArgument("dsId must not be negative");
    if (req->dsid() != 0) {
      const auto status = guarded("speedTest", [&] {
        return withUser(*ctx, m_db, [&](const AuthUser& user) {
          return userMayReachDataset(m_db, user, req->dsid()) ? grpc::Status::OK
                                                              : notFound("dataset");
        });
      });
      if (!status.ok()) return status;
    }
    return m_inner->speedTest(ctx, req, writer);
  }

 private:
  Database& m_db;
  std::unique_ptr<tile_service::TileProvider::Service> m_inner;
};

}  // namespace

void registerServices(ServerEnv& env, ServiceRegistry& registry) {
  ContentEnv content{env.database, {}};
  // Previews must be set before the providers are created: the control providers keep their own
  // copy of content, so a later change would not reach them.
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
  if (auto tiles = registry.take<tile_service::TileProvider::Service>(PortRole::Image)) {
    registry.add(PortRole::Image,
                 std::make_unique<CheckedTileProvider>(env.database, std::move(tiles)));
  }
}

}  // namespace kestrova::server::content
