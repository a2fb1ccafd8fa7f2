#pragma once

// Arranges content straight in a test server's database: datasets with their grants, images,
// groups, fields, tags and favourites. For tests that need a library of a known shape without
// going through the editing calls (whose own tests are elsewhere).
//
// Every operation is one or a few statements through ServerHarness::sql; text values are quoted
// as SQL literals, so any name works. Operations answer the new row's id.

#include "server_harness.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <string>

namespace kestrova::testing {

// A slide drawn from its seed: no file needed.
struct ProceduralImage {
  QString name;
  int seed = 1;
  int width = 3000;
  int height = 2000;
  double magnification = 40;
};

struct DatasetShape {
  QString name;
  QString shortDescription;
  QString description;
  bool freeGrant = true;  // open to everyone
  QString code;           // when set, another grant: open to whoever redeems this code
};

class ContentBuilder {
 public:
  explicit ContentBuilder(const ServerHarness& server) : m_server(server) {}

  // `text` as an SQL string literal.
  static std::string literal(const QString& text);

  int dataset(const DatasetShape& shape) const;
  int dataset(const QString& name, bool freeGrant = true) const {
    DatasetShape shape;
    shape.name = name;
    shape.freeGrant = freeGrant;
    return dataset(shape);
  }
  int freeGrant(int datasetId) const;
  int codeGrant(int datasetId, const QString& code) const;

  int image(int datasetId, const ProceduralImage& image) const;
  // All in one statement, so that a big dataset costs no more to make than a small one. Answers
  // the ids in the order given (which is also id order).
  QList<int> images(int datasetId, const QList<ProceduralImage>& images) const;
  // Images of these names, otherwise like `like`, with seeds like.seed, like.seed + 1, …
  QList<int> images(int datasetId, const QStringList& names,
                    const ProceduralImage& like = {}) const;
  // `count` images named by `nameFormat` (printf, with the index from 0), otherwise like `like`,
  // with seeds like.seed + index. E.g. numbered(3) → "image 0", "image 1", "image 2".
  static QList<ProceduralImage> numbered(int count, const char* nameFormat = "image %d",
                                         const ProceduralImage& like = {});
  // An image read from a slide file; the file need not exist or be a slide.
  int slideImage(int datasetId, const QString& name, const QString& path, int width = 3000,
                 int height = 2000) const;

  // A group whose members keep the given order.
  int group(int datasetId, const QString& name, const QList<int>& imageIds) const;
  int field(int datasetId, const QString& name) const;
  void fieldValue(int imageId, int fieldId, const QString& value) const;
  int tagFamily(int datasetId, const QString& name) const;
  int tag(int familyId, const QString& name) const;
  void tagImages(int tagId, const QList<int>& imageIds) const;

  void favourite(int userId, int datasetId) const;
  int userId(const std::string& email) const;  // 0 when there is no such user

 private:
  // Runs an INSERT with "RETURNING id" appended and answers the id (0 on failure).
  int insert(const std::string& statement) const;

  const ServerHarness& m_server;
};

}  // namespace kestrova::testing
