/*
 * Wires the slide code into the server: one slide library, backed by the tile store on disk unless
 * the budget is zero, answers both the image port's tiles and the previews published in the
 * registry. The warm command opens its store through the same function, so equal settings lead
 * both to the same folder. Settings are read during registration and must be filled in before it.
 */
#include "server/slides/slides_services.h"

#include "server/core/server.h"
#include "server/slides/image_slides.h"
#include "server/slides/previews.h"
#include "server/slides/slide_library.h"
#include "server/slides/tile_service.h"
#include "server/slides/tile_store.h"

namespace kestrova::server::slides {

namespace {

class LibraryPreviews final : public Previews {
 public:
  // Keeps only a reference to the database, which must outlive this object.
  LibraryPreviews(Database& db, std::shared_ptr<SlideLibrary> library)
      : m_db(db), m_library(std::move(library)) {}

  std::string imagePreview(std::int64_t imageId, int previewSize) override {
    try {
      const auto image = findImageSlide(m_db, imageId);
      if (!image) return {};
      const auto answer = m_library->preview(image->slide, previewSize);
      return answer.ok() ? *answer.jpeg : std::string();
    } catch (const std::exception&) {
      return {};  // a missing preview, as for an unreadable slide
    }
  }

 private:
  Database& m_db;
  std::shared_ptr<SlideLibrary> m_library;
};

}  // namespace

std::shared_ptr<TileStore> openTileStore(const ServerOptions& options,
                                         const TileStoreSettings& settings) {
  if (settings.budgetBytes == 0) return nullptr;
  // With the database at /data/slides.db and no folder set, the store is /data/tile-store.
  const auto folder =
      settings.folder.empty() ? options.databasePath.parent_path() / "tile-store" : settings.folder;
  return std::make_shared<TileStore>(folder, settings.budgetBytes);
}

void registerServices(ServerEnv& env, ServiceRegistry& registry) {
  registerServices(env, registry, TileStoreSettings{});
}

void registerServices(ServerEnv& env, ServiceRegistry& registry,
                      const TileStoreSettings& settings) {
  auto library = std::make_shared<SlideLibrary>(
      env.options.cacheBudgetBytes, 16, openTileStore(env.options, settings), settings.passThrough);
  registry.provide<SlideLibrary>(library);
  registry.provide<Previews>(std::make_shared<LibraryPreviews>(env.database, library));
  registry.add(PortRole::Image, std::make_unique<TileService>(env.database, library));
}

}  // namespace kestrova::server::slides
