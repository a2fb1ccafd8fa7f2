/*
 * Reads slide files from disk and inserts datasets and images into the database. collectSlides
 * works on files alone and yields the SlideFile records that insertSlideImage stores. The insert
 * functions open no transaction of their own, so a caller that wants a dataset and its images to
 * appear together must supply one. Each returns the new row's id, and the image inserts need the
 * one from insertDataset.
 */
#include "server/content/library.h"

#include "server/core/database.h"
#include "server/core/validation.h"
#include "server/slides/openslide_source.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace kestrova::server::content {

namespace {

SlideFile readSlide(const std::filesystem::path& path, double defaultMagnification) {
  const auto source = slides::OpenSlideSource::open(path.string());  // throws SlideError
  SlideFile s;
  // The path is stored in the image row, so it must not depend on the current directory.
  // Normalizing drops . and .. by text alone, without resolving links.
  s.path = std::filesystem::absolute(path).lexically_normal();
  s.name = path.stem().string();
  s.width = source->width();
  s.height = source->height();
  // The default applies only when the file states no objective power.
  s.magnification = source->objectivePower().value_or(defaultMagnification);
  if (s.width <= 0 || s.height <= 0) throw slides::SlideError("the slide has no pixels");
  // The wire carries sizes as int32.
  if (s.width > INT32_MAX || s.height > INT32_MAX)
    throw slides::SlideError("the slide is too large");
  return s;
}

}  // namespace

CollectedSlides collectSlides(const std::vector<std::filesystem::path>& paths,
                              double defaultMagnification) {
  CollectedSlides out;
  for (const auto& p : paths) {
    std::error_code ec;
    // A path that does not exist is no directory either, so it falls through to the named-file
    // branch below.
    if (std::filesystem::is_directory(p, ec)) {
      std::vector<std::filesystem::path> entries;
      for (const auto& e : std::filesystem::directory_iterator(p, ec)) {
        if (e.is_regular_file(ec)) entries.push_back(e.path());
      }
      if (ec) throw std::runtime_error(p.string() + ": " + ec.message());
      // directory_iterator gives no fixed order, so sorting makes results repeatable. A folder
      // with readable slides 2.svs and 1.svs and a notes.txt yields 1.svs, then 2.svs, and lists
      // notes.txt as skipped.
      std::sort(entries.begin(), entries.end());
      for (const auto& e : entries) {
        try {
          out.slides.push_back(readSlide(e, defaultMagnification));
        } catch (const slides::SlideError&) {
          out.skippedInFolders.push_back(e.string());
        }
      }
      continue;
    }
    try {
      out.slides.push_back(readSlide(p, defaultMagnification));
    } catch (const slides::SlideError& e) {
      // One unreadable named file ends the whole call and discards what was collected so far.
      throw std::runtime_error(p.string() + " is not a slide this server can read: " + e.what());
    }
  }
  return out;
}

std::int64_t insertDataset(Connection& c, const std::string& name,
                           const std::string& descriptionShort, const std::string& description) {
  c.exec(
      "INSERT INTO datasets(name, description_short, description, created_at) "
      "VALUES (?1, ?2, ?3, ?4)",
      name, descriptionShort, description, unixNow());
  return c.lastInsertId();
}

std::int64_t insertSlideImage(Connection& c, std::int64_t datasetId, const SlideFile& slide) {
  c.exec(
      "INSERT INTO images(dataset_id, name, source_kind, path, width, height, magnification, "
      "created_at) VALUES (?1, ?2, 'openslide', ?3, ?4, ?5, ?6, ?7)",
      datasetId, slide.name, slide.path.string(), slide.width, slide.height, slide.magnification,
      unixNow());
  return c.lastInsertId();
}

// Seeds of 2^63 and above become negative: 18446744073709551615 is stored as -1, and casting back
// restores it.
std::int64_t insertProceduralImage(Connection& c, std::int64_t datasetId, const std::string& name,
                                   std::uint64_t seed, std::int64_t width, std::int64_t height,
                                   double magnification) {
  // The seed is kept bit for bit in SQLite's signed 64-bit integer.
  c.exec(
      "INSERT INTO images(dataset_id, name, source_kind, seed, width, height, magnification, "
      "created_at) VALUES (?1, ?2, 'procedural', ?3, ?4, ?5, ?6, ?7)",
      datasetId, name, static_cast<std::int64_t>(seed), width, height, magnification, unixNow());
  return c.lastInsertId();
}

}  // namespace kestrova::server::content
