// The tile store's options on the commands that fill or read it, and the warm command.

#include "server/core/commands.h"
#include "server/core/database.h"
#include "server/slides/image_slides.h"
#include "server/slides/slide_library.h"
#include "server/slides/slides_services.h"
#include "server/slides/tile_store.h"

#include <QStringList>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

namespace kestrova::server::slides {

namespace {

void errorLine(const QString& text) {
  std::fprintf(stderr, "kestrova-server: %s\n", text.toLocal8Bit().constData());
}

// Has no default of its own, so leaving it out gives an empty value, which openTileStore turns
// into the folder beside the database.
const QCommandLineOption kStoreFolder{
    "tile-store",
    "Folder keeping encoded tiles and previews across restarts (default: 'tile-store' "
    "beside the database).",
    "folder"};
// The default goes through parseBytes like a typed value, so it has to stay in a form that
// function accepts.
const QCommandLineOption kStoreBudget{
    "tile-store-budget",
    "Disk space of the tile store, e.g. 2G (default); least recently used pictures go first; "
    "0 turns the store off.",
    "bytes", "2G"};

const QCommandLineOption kNoPassThrough{
    "no-pass-through",
    "Make every tile from the slide's pixels, even where a pyramidal TIFF holds it as asked."};

// Turns a size such as "2G" or "512MB" into bytes, in powers of 1024 and ignoring case. For "2G"
// the unit is 2^30 and the number left is 2, giving 2147483648. Text without a valid whole number
// gives nullopt.
std::optional<std::uint64_t> parseBytes(const QString& text) {
  QString t = text.trimmed().toUpper();
  std::uint64_t unit = 1;
  // A trailing B goes first, so that "512MB" and "512M" reach the unit tests alike.
  if (t.endsWith('B')) t.chop(1);
  if (t.endsWith('K')) {
    unit = 1ull << 10;
  } else if (t.endsWith('M')) {
    unit = 1ull << 20;
  } else if (t.endsWith('G')) {
    unit = 1ull << 30;
  } else if (t.endsWith('T')) {
    unit = 1ull << 40;
  }
  if (unit != 1) t.chop(1);
  bool ok = false;
  const qulonglong n = t.toULongLong(&ok);
  // Dividing the limit of 2^50 bytes by the unit tests the size before the multiplication, which
  // therefore cannot overflow. With G the largest number accepted is 2^20.
  if (!ok || n > (1ull << 50) / unit) return std::nullopt;
  return n * unit;
}

// Reads the store's options into `settings`; false (with a line for the operator) when malformed.
bool readStoreOptions(const QCommandLineParser& parser, TileStoreSettings& settings) {
  // A malformed budget returns before anything is assigned, leaving the settings as they were.
  // Zero is well formed and passes.
  const auto budget = parseBytes(parser.value(kStoreBudget));
  if (!budget) {
    errorLine("invalid --tile-store-budget");
    return false;
  }
  settings.budgetBytes = *budget;
  settings.folder = parser.value(kStoreFolder).toStdString();
  // Only `serve` has the option; asking a parser that lacks it would warn.
  settings.passThrough = !parser.optionNames().contains(kNoPassThrough.names().front());
  return true;
}

// The position in the list is the quality number handed to the library, so the order matters: "hq"
// gives 3, the same as WarmRequest's default.
std::optional<int> parseQuality(const QString& text) {
  static const QStringList kNames{"VLQ", "LQ", "MQ", "HQ", "UHQ"};
  const int index = kNames.indexOf(text.trimmed().toUpper());
  if (index >= 0) return index;
  return std::nullopt;
}

// Which pictures to make. When both dataset fields are set, datasetId wins and the name is not
// looked at.
struct WarmRequest {
  std::optional<std::string> dataset;  // every dataset when none
  std::optional<std::int64_t> datasetId;
  // Leaves out each image whose locator kind is not OpenSlide.
  bool fileSlidesOnly = false;
  int quality = 3;  // HQ
  int levels = 0;   // all
};

// Fills the store with the tiles and previews of the chosen images, one progress line per image
// (rewritten in place on a terminal). Answers the exit code.
int warmImages(const ServerOptions& options, const TileStoreSettings& settings,
               const WarmRequest& request) {
  std::unique_ptr<Database> db;
  try {
    db = Database::open(options.databasePath);
  } catch (const std::exception& e) {
    errorLine(QString("database: %1").arg(e.what()));
    return 1;
  }
  const auto store = openTileStore(options, settings);
  // Exit code 2 marks options that cannot work, as for malformed ones; 1 marks a failure while
  // running.
  if (!store) {
    errorLine("warm: the tile store is off (--tile-store-budget 0)");
    return 2;
  }
  if (!store->writable()) {
    errorLine(QString("warm: cannot write the tile store %1")
                  .arg(QString::fromStdString(store->folder().string())));
    return 1;
  }
  std::vector<Row> rows;
  if (request.datasetId) {
    rows = db->queryAll(
        "SELECT i.id, d.name, i.name FROM images i JOIN datasets d ON d.id = i.dataset_id "
        "WHERE d.id = ?1 ORDER BY i.name, i.id",
        *request.datasetId);
  } else {
    // An empty name makes the first condition true for every row, so one query serves both a named
    // dataset and all of them.
    rows = db->queryAll(
        "SELECT i.id, d.name, i.name FROM images i JOIN datasets d ON d.id = i.dataset_id "
        "WHERE ?1 = '' OR d.name = ?1 ORDER BY d.id, i.name, i.id",
        request.dataset.value_or(std::string()));
  }
  // Only a name that finds nothing is an error. Without a name, an empty database prints nothing
  // and ends with 0.
  if (rows.empty() && request.dataset) {
    errorLine(QString("warm: no images in a dataset named '%1'")
                  .arg(QString::fromStdString(*request.dataset)));
    return 1;
  }

  // No memory cache: every picture goes to the store and nowhere else.
  SlideLibrary library(0, 4, store);
  // hardware_concurrency may answer 0 when the count is unknown; at least one thread is needed.
  const int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const bool terminal = ::isatty(::fileno(stdout));
  int failedImages = 0;
  for (const auto& row : rows) {
    const auto image = findImageSlide(*db, row.integer(0));
    // An image without a slide is passed over and does not count as failed.
    if (!image) continue;
    if (request.fileSlidesOnly && image->slide.kind != SlideLocator::Kind::OpenSlide) continue;
    const std::string label = row.text(1) + " / " + row.text(2);
    auto last = std::chrono::steady_clock::now();
    auto progress = [&](std::int64_t done, std::int64_t total) {
      if (!terminal) return;
      const auto now = std::chrono::steady_clock::now();
      // At most one redraw every 200 ms, except that the last count is shown whatever the time
      // since the previous one.
      if (done != total && now - last < std::chrono::milliseconds(200)) return;
      last = now;
      std::printf("\rwarm: %s: %lld/%lld", label.c_str(), static_cast<long long>(done),
                  static_cast<long long>(total));
      std::fflush(stdout);
    };
    try {
      const auto counts =
          library.warm(image->slide, request.quality, request.levels, threads, progress);
      // The carriage return puts the summary over the progress line; output to a pipe or file gets
      // neither.
      std::printf("%swarm: %s: %lld pictures, %lld made, %lld already there, %lld failed\n",
                  terminal ? "\r" : "", label.c_str(), static_cast<long long>(counts.total),
                  static_cast<long long>(counts.made), static_cast<long long>(counts.present),
                  static_cast<long long>(counts.failed));
      // Counts images, not pictures: an image with five failed pictures adds one.
      if (counts.failed > 0) ++failedImages;
    } catch (const std::exception& e) {
      // An exception ends this image only. The loop goes on with the next one, and the exit code
      // reports the failure at the end.
      std::printf("%swarm: %s: %s\n", terminal ? "\r" : "", label.c_str(), e.what());
      ++failedImages;
    }
    std::fflush(stdout);
  }
  // Asked again after the work, so a store that has stopped being writable fails the run even if
  // no image was counted as failed.
  if (!store->writable()) return 1;
  return failedImages == 0 ? 0 : 1;
}

// `command` with the store's options, reading them before it runs.
Command withStoreOptions(Command command, const std::shared_ptr<TileStoreSettings>& settings) {
  command.options << kStoreFolder << kStoreBudget;
  // The capture copies the old run before the assignment replaces it, so the new one can call it.
  // Malformed options return 2 and the wrapped command never starts.
  command.run = [run = command.run, settings](const CommandContext& ctx) {
    if (!readStoreOptions(ctx.parser, *settings)) return 2;
    return run(ctx);
  };
  return command;
}

}  // namespace

// Commands are copied out of `base`, which stays unchanged, and names not handled below pass
// through as they are. All wrapped commands fill the same settings object.
CommandRegistry withSlideCommands(const CommandRegistry& base,
                                  std::shared_ptr<TileStoreSettings> settings) {
  CommandRegistry out;
  for (Command command : base.all()) {
    if (command.name == "serve") {
      command.options << kNoPassThrough;
      command = withStoreOptions(std::move(command), settings);
    } else if (command.name == "add-dataset") {
      command.options << QCommandLineOption(
          "warm", "Then fill the tile store with the new dataset's HQ tiles and previews.");
      command.run = [run = command.run, settings](const CommandContext& ctx) {
        const int added = run(ctx);
        // A failed command keeps its own exit code, and nothing is warmed after it.
        if (added != 0 || !ctx.parser.isSet("warm")) return added;
        std::unique_ptr<Database> db;
        WarmRequest request;
        try {
          db = Database::open(ctx.options.databasePath);
          // The highest id is the newest dataset of that name, so an older one sharing the name is
          // not warmed again.
          const auto newest = db->queryOne("SELECT MAX(id) FROM datasets WHERE name = ?1",
                                           ctx.parser.value("name").trimmed().toStdString());
          // MAX over no matching rows still yields one row, holding NULL, hence the second test.
          if (!newest || newest->isNull(0)) return 1;
          request.datasetId = newest->integer(0);
        } catch (const std::exception& e) {
          errorLine(QString("database: %1").arg(e.what()));
          return 1;
        }
        // Closes this connection before warmImages opens its own.
        db.reset();
        return warmImages(ctx.options, *settings, request);
      };
      // Wrapped last, so the store's options are checked before the dataset is added: a bad budget
      // stops the command with nothing done.
      command = withStoreOptions(std::move(command), settings);
    } else if (command.name == "sample-library") {
      // Only the real slides: the synthetic ones are made quickly on demand, and are large.
      command.options << QCommandLineOption(
          "warm", "Then fill the tile store with the real slides' HQ tiles and previews.");
      command.run = [run = command.run, settings](const CommandContext& ctx) {
        const int built = run(ctx);
        if (built != 0 || !ctx.parser.isSet("warm")) return built;
        WarmRequest request;
        request.fileSlidesOnly = true;
        return warmImages(ctx.options, *settings, request);
      };
      command = withStoreOptions(std::move(command), settings);
    }
    out.add(std::move(command));
  }

  Command warm{
      "warm",
      "Fill the tile store with the tiles and previews of every image (or one dataset's), so "
      "that no one waits for them to be made.",
      {{"dataset", "Only the images of the dataset of this name.", "name"},
       {"quality", "Tile quality: VLQ, LQ, MQ, HQ (default) or UHQ.", "quality", "HQ"},
       {"levels", "Only the N coarsest levels of each pyramid (default: all).", "n", "0"}},
      {},
      [settings](const CommandContext& ctx) {
        WarmRequest request;
        // Without the option the field stays unset, which selects every dataset.
        if (ctx.parser.isSet("dataset"))
          request.dataset = ctx.parser.value("dataset").trimmed().toStdString();
        const auto quality = parseQuality(ctx.parser.value("quality"));
        if (!quality) {
          errorLine("--quality must be VLQ, LQ, MQ, HQ or UHQ");
          return 2;
        }
        request.quality = *quality;
        bool ok = false;
        request.levels = ctx.parser.value("levels").toInt(&ok);
        // Zero is allowed and means all levels; text that is no number and negative values are
        // refused.
        if (!ok || request.levels < 0) {
          errorLine("--levels must be a number of levels (0: all)");
          return 2;
        }
        return warmImages(ctx.options, *settings, request);
      }};
  out.add(withStoreOptions(std::move(warm), settings));
  return out;
}

}  // namespace kestrova::server::slides
