#pragma once

#include "core/data_repo/records.h"

#include <QImage>
#include <QWidget>

class ElidedLabel;
class KestrovaDialog;
class Localization;
class ProgressIndicator;
class QVBoxLayout;
template <typename T>
class QFutureWatcher;

// The image's preview, 80 × 80 and stretched to fill; the image icon while it loads and when
// there is none (a failure, no bytes, bytes that do not decode).
class ImageInfoPicture : public QWidget {
  Q_OBJECT

 public:
  enum class Status { waiting, picture, failed };
  static constexpr int kSize = 80;

  explicit ImageInfoPicture(records::PictureFuture picture, QWidget* parent = nullptr);
  ~ImageInfoPicture() override;

  Status status() const { return m_status; }
  QSize sizeHint() const override { return {kSize, kSize}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void settle(QImage image);

  QFutureWatcher<QImage>* m_decoding = nullptr;
  Status m_status = Status::waiting;
  QImage m_image;
};

// What the server knows about one image: its `s` preview drawn 80 × 80, one entry per field of the
// dataset (" - " for a value it lacks) and one per tag family that has tags on the image. A spinner
// while the attributes load, "errors.image_attributes" when they cannot be had. The load holds the
// image record, not the view: closing the view before the answer is safe. UI thread.
class ImageInfoView : public QWidget {
  Q_OBJECT

 public:
  enum class Status { loading, shown, failed };
  // Between the entries of the column.
  static constexpr int kEntryGap = 15;

  ImageInfoView(records::ImagePtr image, const Localization& localization,
                QWidget* parent = nullptr);

  // The standard dialog titled with the image's name, opened.
  static KestrovaDialog* openDialog(records::ImagePtr image, const Localization& localization,
                                    QWidget* parent);

  const records::ImagePtr& image() const { return m_image; }
  Status status() const { return m_status; }
  ImageInfoPicture* picture() const { return m_picture; }
  // Caption, value, caption, value… of the entries as shown (empty while loading).
  QStringList lines() const { return m_lines; }
  QString errorText() const;

  // Called when the attributes arrived or failed.
  void showAttributes(const records::SimpleImageAttributes& attributes);
  void showFailure();

 private:
  void addEntry(const QString& caption, const QString& value);

  records::ImagePtr m_image;
  const Localization& m_localization;
  QVBoxLayout* m_column;
  ImageInfoPicture* m_picture;
  ProgressIndicator* m_progress;
  ElidedLabel* m_error = nullptr;
  Status m_status = Status::loading;
  QStringList m_lines;
};
