// kestrova-server: the reference server. Each part of the server contributes its services and its
// sub-commands; this file only puts them together.

#include "server/core/commands.h"

#if defined(KESTROVA_SERVER_WITH_SLIDES) && __has_include("server/slides/slides_services.h")
#include "server/slides/slides_services.h"
#define KESTROVA_LINK_SLIDES 1
#endif
#if defined(KESTROVA_SERVER_WITH_CONTENT) && __has_include("server/content/content_services.h")
#include "server/content/content_services.h"
#define KESTROVA_LINK_CONTENT 1
#endif
#if defined(KESTROVA_SERVER_WITH_CONTENT) && __has_include("server/content/content_commands.h")
#include "server/content/content_commands.h"
#define KESTROVA_LINK_CONTENT_COMMANDS 1
#endif

int main(int argc, char** argv) {
  using namespace kestrova::server;
  // Registration order is serving order: slides before content, so content can find what slides
  // provides (ServiceRegistry::find).
  std::vector<RegisterServicesFn> parts;
#ifdef KESTROVA_LINK_SLIDES
  // Filled from the command line by the slides part's options before `serve` registers.
  auto tileStore = std::make_shared<slides::TileStoreSettings>();
  parts.push_back([tileStore](ServerEnv& env, ServiceRegistry& registry) {
    slides::registerServices(env, registry, *tileStore);
  });
#endif
#ifdef KESTROVA_LINK_CONTENT
  parts.push_back(content::registerServices);
#endif
  CommandRegistry commands;
  registerCoreCommands(commands, parts);
#ifdef KESTROVA_LINK_CONTENT_COMMANDS
  content::registerCommands(commands);
#endif
#ifdef KESTROVA_LINK_SLIDES
  commands = slides::withSlideCommands(commands, tileStore);
#endif
  return runCommandLine(argc, argv, commands);
}
