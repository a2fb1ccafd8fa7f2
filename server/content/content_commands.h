#pragma once

// Sub-commands of the content part: add-dataset and sample-library.

namespace kestrova::server {
class CommandRegistry;
}

namespace kestrova::server::content {

void registerCommands(CommandRegistry& registry);

}  // namespace kestrova::server::content
