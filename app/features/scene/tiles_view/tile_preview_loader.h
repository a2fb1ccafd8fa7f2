#pragma once

#include <QImage>
#include <QObject>

#include <cstdint>

class DataRepository;
namespace records {
enum class PreviewSizeLabel;
}
template <typename T>
class QFutureWatcher;

// Brings an image's preview (the large one unless asked otherwise): asks the preview cache for it
// and decodes it on a worker thread (the UI thread only receives the picture). A later load
// replaces an earlier one, whose result is then dropped. UI thread.
class TilePreviewLoader : public QObject {
  Q_OBJECT

 public:
  explicit TilePreviewLoader(QObject* parent = nullptr);
  ~TilePreviewLoader() override;

  // The large preview, as a scene shows it while its tiles load.
  void load(DataRepository& repository, int64_t dsId, int64_t imgId);
  void load(DataRepository& repository, int64_t dsId, int64_t imgId,
            records::PreviewSizeLabel size);

  // Worker thread: the picture in `bytes` as RGB32, null when they are not a picture.
  static QImage decode(const QByteArray& bytes);

 Q_SIGNALS:
  // Once per load: the decoded preview, or a null image when there is none.
  void loaded(int64_t imgId, const QImage& preview);

 private:
  void cancel();

  QFutureWatcher<QByteArray>* m_fetching = nullptr;
  QFutureWatcher<QImage>* m_decoding = nullptr;
};
