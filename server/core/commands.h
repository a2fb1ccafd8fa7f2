#pragma once

// Sub-commands of kestrova-server ("kestrova-server <command> [options]"). Each part of the server
// registers its own; main() parses the common options (database, outbox, ports, …) plus the
// chosen command's own options, then runs it.

#include "server/core/server.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>

#include <functional>
#include <vector>

namespace kestrova::server {

struct CommandContext {
  const ServerOptions& options;      // the common options, already read
  const QCommandLineParser& parser;  // the command's own options and positional arguments
};

struct Command {
  QString name;                        // e.g. "add-dataset"
  QString summary;                     // one line for --help
  QList<QCommandLineOption> options;   // the command's own options
  QString positionalSyntax;            // shown in --help, e.g. "[slide files or folders…]"
  // Answers the exit code. Errors for the operator go to stderr as one clear line.
  std::function<int(const CommandContext&)> run;
};

class CommandRegistry {
 public:
  void add(Command command);
  const Command* find(const QString& name) const;
  const std::vector<Command>& all() const { return m_commands; }

 private:
  std::vector<Command> m_commands;
};

// The core's commands: serve, init, add-user, create-invite, invite-request.
// `parts` are the service registration hooks that `serve` hands to runServer.
void registerCoreCommands(CommandRegistry& registry, std::vector<RegisterServicesFn> parts);

// Parses the command line and runs the command; answers the exit code.
int runCommandLine(int argc, char** argv, const CommandRegistry& registry);

}  // namespace kestrova::server
