/*
 * Fills a test server's database by composing SQL text and running it through the harness. Single
 * rows whose id the caller needs go through insert, which reports a failure on stderr and returns
 * 0; link rows and bulk images are sent to the harness directly. Ids tie the rows together, so a
 * dataset is made before its grants, images, groups and fields, and a tag family before its tags.
 */
#include "content_builder.h"

#include <cstdio>

namespace kestrova::testing {

namespace {

std::string n(int value) {
  return std::to_string(value);
}

// QString::number keeps six significant digits, drops trailing zeros and uses a point whatever the
// locale: 20.0 becomes 20 and 0.25 stays 0.25.
std::string n(double value) {
  return QString::number(value).toStdString();
}

// One parenthesised row for kInsertImages. The order of the values must match the column list
// there, with created_at as the closing 0.
std::string procedural(int datasetId, const ProceduralImage& image) {
  return "(" + n(datasetId) + ", " + ContentBuilder::literal(image.name) + ", 'procedural', " +
         n(image.seed) + ", " + n(image.width) + ", " + n(image.height) + ", " +
         n(image.magnification) + ", 0)";
}

// Ends at VALUES so that one row or a comma-separated list of rows can be appended.
const char* const kInsertImages =
    "INSERT INTO images(dataset_id, name, source_kind, seed, width, height, magnification, "
    "created_at) VALUES ";

}  // namespace

// Quotes a string for SQL by doubling each single quote: O'Neil becomes 'O''Neil'. Going byte by
// byte works for any UTF-8 text, since a quote byte never occurs inside a multi-byte character.
std::string ContentBuilder::literal(const QString& text) {
  std::string out = "'";
  for (const char c : text.toStdString()) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// Takes the statement without a RETURNING clause or a closing semicolon, because the clause is
// appended here. Empty output means that no row was made.
int ContentBuilder::insert(const std::string& statement) const {
  const std::string id = m_server.sql(statement + " RETURNING id");
  if (id.empty()) {
    std::fprintf(stderr, "content not made: %s\n", statement.c_str());
    return 0;
  }
  return std::stoi(id);
}

int ContentBuilder::dataset(const DatasetShape& shape) const {
  const int id =
      insert("INSERT INTO datasets(name, description_short, description, created_at) VALUES (" +
             literal(shape.name) + ", " + literal(shape.shortDescription) + ", " +
             literal(shape.description) + ", 0)");
  // Without a dataset there is nothing for a grant to refer to. The two grants below are
  // independent, so a shape may ask for both, either or neither.
  if (id == 0) return 0;
  if (shape.freeGrant) freeGrant(id);
  if (!shape.code.isEmpty()) codeGrant(id, shape.code);
  return id;
}

// A free grant is a row that names no code; codeGrant fills that column.
int ContentBuilder::freeGrant(int datasetId) const {
  return insert("INSERT INTO access_grants(dataset_id, created_at) VALUES (" + n(datasetId) +
                ", 0)");
}

int ContentBuilder::codeGrant(int datasetId, const QString& code) const {
  return insert("INSERT INTO access_grants(dataset_id, code, created_at) VALUES (" + n(datasetId) +
                ", " + literal(code) + ", 0)");
}

int ContentBuilder::image(int datasetId, const ProceduralImage& image) const {
  return insert(kInsertImages + procedural(datasetId, image));
}

QList<int> ContentBuilder::images(int datasetId, const QList<ProceduralImage>& images) const {
  // An empty list would leave VALUES without a row, which is not valid SQL.
  if (images.isEmpty()) return {};
  // The rows of one statement get rising ids in the order of its VALUES: the new ids are the
  // dataset's ids above the largest id before.
  const std::string before = m_server.sql("SELECT COALESCE(MAX(id), 0) FROM images");
  std::string statement = kInsertImages;
  for (qsizetype i = 0; i < images.size(); ++i) {
    if (i > 0) statement += ", ";
    statement += procedural(datasetId, images[i]);
  }
  m_server.sql(statement);
  // If the largest id was 12 and three images were added, this reads "13,14,15", and out[i] is the
  // id of images[i].
  const QString ids = QString::fromStdString(m_server.sql(
      "SELECT group_concat(id) FROM (SELECT id FROM images WHERE dataset_id = " + n(datasetId) +
      " AND id > " + before + " ORDER BY id)"));
  QList<int> out;
  for (const QString& id : ids.split(QLatin1Char(','), Qt::SkipEmptyParts)) out.append(id.toInt());
  // A shortfall is only reported; the shorter list is still returned, so a caller that indexes it
  // should check its size.
  if (out.size() != images.size()) {
    std::fprintf(stderr, "%d of %d images made\n", int(out.size()), int(images.size()));
  }
  return out;
}

// Copies `like` for each name and raises the seed by one each time, so the images differ: seed 5
// and three names give 5, 6 and 7.
QList<int> ContentBuilder::images(int datasetId, const QStringList& names,
                                  const ProceduralImage& like) const {
  QList<ProceduralImage> list;
  for (qsizetype i = 0; i < names.size(); ++i) {
    ProceduralImage image = like;
    image.name = names[i];
    image.seed = like.seed + int(i);
    list.append(image);
  }
  return images(datasetId, list);
}

// The format receives one int, counted from 0: "slide %d" with a count of 2 gives "slide 0" and
// "slide 1". This only builds descriptions; images() inserts them.
QList<ProceduralImage> ContentBuilder::numbered(int count, const char* nameFormat,
                                                const ProceduralImage& like) {
  QList<ProceduralImage> list;
  for (int i = 0; i < count; ++i) {
    ProceduralImage image = like;
    image.name = QString::asprintf(nameFormat, i);
    image.seed = like.seed + i;
    list.append(image);
  }
  return list;
}

// The path and the size are stored as given and the file is not opened here, so a test can
// describe a slide that does not exist.
int ContentBuilder::slideImage(int datasetId, const QString& name, const QString& path, int width,
                               int height) const {
  return insert(
      "INSERT INTO images(dataset_id, name, source_kind, path, width, height, created_at) "
      "VALUES (" +
      n(datasetId) + ", " + literal(name) + ", 'openslide', " + literal(path) + ", " + n(width) +
      ", " + n(height) + ", 0)");
}

int ContentBuilder::group(int datasetId, const QString& name, const QList<int>& imageIds) const {
  const int id = insert("INSERT INTO image_groups(dataset_id, name) VALUES (" + n(datasetId) +
                        ", " + literal(name) + ")");
  // Returns early for a failed group, with 0, and for a group without members, with its id.
  if (id == 0 || imageIds.isEmpty()) return id;
  // Members keep the order of their rows.
  std::string statement = "INSERT INTO image_group_members(group_id, image_id) VALUES ";
  // For group 4 with images 13 and 14 this appends "(4, 13), (4, 14)".
  for (qsizetype i = 0; i < imageIds.size(); ++i) {
    statement += (i > 0 ? ", (" : "(") + n(id) + ", " + n(imageIds[i]) + ")";
  }
  m_server.sql(statement);
  return id;
}

int ContentBuilder::field(int datasetId, const QString& name) const {
  return insert("INSERT INTO fields(dataset_id, name) VALUES (" + n(datasetId) + ", " +
                literal(name) + ")");
}

void ContentBuilder::fieldValue(int imageId, int fieldId, const QString& value) const {
  m_server.sql("INSERT INTO image_field_values(image_id, field_id, value) VALUES (" + n(imageId) +
               ", " + n(fieldId) + ", " + literal(value) + ")");
}

int ContentBuilder::tagFamily(int datasetId, const QString& name) const {
  return insert("INSERT INTO tag_families(dataset_id, name) VALUES (" + n(datasetId) + ", " +
                literal(name) + ")");
}

int ContentBuilder::tag(int familyId, const QString& name) const {
  return insert("INSERT INTO tags(family_id, name) VALUES (" + n(familyId) + ", " + literal(name) +
                ")");
}

// One row per image, with the image id first, the reverse of the group member rows: tag 7 on
// images 13 and 14 gives "(13, 7), (14, 7)".
void ContentBuilder::tagImages(int tagId, const QList<int>& imageIds) const {
  if (imageIds.isEmpty()) return;
  std::string statement = "INSERT INTO image_tags(image_id, tag_id) VALUES ";
  for (qsizetype i = 0; i < imageIds.size(); ++i) {
    statement += (i > 0 ? ", (" : "(") + n(imageIds[i]) + ", " + n(tagId) + ")";
  }
  m_server.sql(statement);
}

void ContentBuilder::favourite(int userId, int datasetId) const {
  m_server.sql("INSERT INTO favourites(user_id, dataset_id) VALUES (" + n(userId) + ", " +
               n(datasetId) + ")");
}

// Gives 0 when no user has exactly this email.
int ContentBuilder::userId(const std::string& email) const {
  const std::string id =
      m_server.sql("SELECT id FROM users WHERE email = " + literal(QString::fromStdString(email)));
  return id.empty() ? 0 : std::stoi(id);
}

}  // namespace kestrova::testing
