#include "features/scene/tiles_view/tile_pictures.h"

#include "features/scene/base/tile_processor.h"

#include <QBuffer>
#include <QImageReader>
#include <QRunnable>
#include <QThread>

#include <algorithm>
#include <atomic>

struct TilePictures::Job {
  TileCode code;
  QByteArray bytes;
  // A shrinking job: `source` made `scaleTo` large.
  QImage source;
  QSize scaleTo;
  uint64_t serial = 0;
  Priority priority = Priority::visible;
  // Set by whichever runnable takes the job first, or by a cancel: a job queued twice (its
  // priority was raised) or called off is decoded at most once.
  std::atomic<bool> taken{false};
};

namespace {

// Pool priorities: the pictures a layer waits for, then the shrunk copies of shown ones, then the
// pictures decoded ahead.
int poolPriority(TilePictures::Priority priority) {
  switch (priority) {
    case TilePictures::Priority::visible:
      return 4;
    case TilePictures::Priority::aheadNear:
      return 2;
    case TilePictures::Priority::ahead:
      return 1;
  }
  return 0;
}
constexpr int kScalePriority = 3;

bool startsWith(const QByteArray& bytes, const char* magic, int n) {
  return bytes.size() >= n && std::equal(magic, magic + n, bytes.constData());
}

bool endsWith(const QByteArray& bytes, const char* tail, int n) {
  return bytes.size() >= n && std::equal(tail, tail + n, bytes.constData() + bytes.size() - n);
}

}  // namespace

TilePictures::TilePictures(TileProcessor* processor, int64_t budgetBytes, QObject* parent)
    : QObject(parent), m_processor(processor), m_budget(budgetBytes) {
  // One core stays with the UI thread, which keeps painting while tiles decode.
  m_pool.setMaxThreadCount(std::max(1, QThread::idealThreadCount() - 1));
  m_pool.setObjectName(QStringLiteral("TilePictures"));
  if (m_processor) {
    connect(m_processor, &TileProcessor::tileArrived, this, &TilePictures::onArrived);
    connect(m_processor, &TileProcessor::cacheCleared, this, &TilePictures::clear);
    connect(m_processor, &TileProcessor::tileDropped, this, &TilePictures::drop);
  }
}

TilePictures::~TilePictures() {
  for (const auto& job : std::as_const(m_jobs)) job->taken = true;
  for (const auto& job : std::as_const(m_scaleJobs)) job->taken = true;
  m_pool.clear();
  m_pool.waitForDone();
}

QImage TilePictures::decode(const QByteArray& bytes) {
  // Only what the server sends; the format is told by the bytes, never guessed by the reader.
  static constexpr char kJpegHead[] = "\xFF\xD8\xFF";
  static constexpr char kJpegTail[] = "\xFF\xD9";
  static constexpr char kPngHead[] = "\x89PNG\r\n\x1A\n";
  static constexpr char kPngTail[] = "IEND\xAE\x42\x60\x82";
  QByteArray format;
  if (startsWith(bytes, kJpegHead, 3)) {
    // The decoder pads a cut-off JPEG with grey and calls it a success.
    if (!endsWith(bytes, kJpegTail, 2)) return {};
    format = "jpeg";
  } else if (startsWith(bytes, kPngHead, 8)) {
    if (!endsWith(bytes, kPngTail, 8)) return {};
    format = "png";
  } else {
    return {};
  }
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, format);
  reader.setAutoDetectImageFormat(false);
  reader.setAllocationLimit(kDecodeAllocationLimitMb);
  const QSize size = reader.size();
  if (!size.isValid() || size.isEmpty() || size.width() > kMaxTileSide ||
      size.height() > kMaxTileSide)
    return {};
  QImage image;
  if (!reader.read(&image) || image.isNull()) return {};
  if (image.format() != QImage::Format_RGB32) image.convertTo(QImage::Format_RGB32);
  return image;
}

QImage TilePictures::picture(const TileCode& code, uint64_t serial) {
  if (isStale(code, serial)) return {};
  auto it = m_entries.find(code);
  if (it == m_entries.end()) return {};
  // Entries of invalidated fetches are gone, so what is cached is the tile's own picture even
  // when the processor fetched it again since (the same bytes).
  touch(*it);
  return it->image;
}

QImage TilePictures::scaledPicture(const TileCode& code, QSize size) {
  auto it = m_entries.find(code);
  if (it == m_entries.end() || size.isEmpty()) return {};
  for (const QImage& copy : std::as_const(it->scaled))
    if (copy.size() == size) return copy;
  if (size.width() > it->image.width() || size.height() > it->image.height() ||
      size == it->image.size())
    return {};
  // Being made (queued or running): asked again on every frame until it is there.
  const auto [first, last] = m_scaleJobs.equal_range(code);
  if (std::any_of(first, last, [&](const auto& job) { return job->scaleTo == size; })) return {};
  auto job = std::make_shared<Job>();
  job->code = code;
  job->serial = it->serial;
  job->source = it->image;
  job->scaleTo = size;
  m_scaleJobs.insert(code, job);
  start(job, kScalePriority);
  return {};
}

bool TilePictures::hasFailed(const TileCode& code, uint64_t serial) const {
  auto it = m_failed.constFind(code);
  return it != m_failed.constEnd() && *it == serial;
}

bool TilePictures::isDecoding(const TileCode& code) const {
  return m_jobs.contains(code);
}

void TilePictures::requestDecode(const TileCode& code, const PendingTileRef& data,
                                 Priority priority) {
  if (!data || !data->hasPicture()) return;
  const uint64_t serial = data->serial();
  noteSerial(serial);
  if (isStale(code, serial) || m_entries.contains(code) || hasFailed(code, serial)) return;
  std::shared_ptr<Job> job = m_jobs.value(code);
  if (job) {
    if (job->priority >= priority || job->taken) return;
    // Queue it again above; whichever copy runs first decodes it.
    job->priority = priority;
  } else {
    job = std::make_shared<Job>();
    job->code = code;
    job->bytes = data->data().image;
    job->serial = serial;
    job->priority = priority;
    m_jobs.insert(code, job);
  }
  start(job, poolPriority(priority));
}

void TilePictures::start(const std::shared_ptr<Job>& job, int priority) {
  m_pool.start(QRunnable::create([this, job] {
                 if (job->taken.exchange(true)) return;
                 QImage image = job->scaleTo.isValid()
                                    ? job->source.scaled(job->scaleTo, Qt::IgnoreAspectRatio,
                                                         Qt::SmoothTransformation)
                                    : decode(job->bytes);
                 bool first;
                 {
                   std::lock_guard lock(m_doneMutex);
                   first = m_done.isEmpty();
                   m_done.append({job, std::move(image)});
                 }
                 // One hand-over per turn of the event loop, however many jobs finish.
                 if (first)
                   QMetaObject::invokeMethod(this, &TilePictures::deliver, Qt::QueuedConnection);
               }),
               priority);
}

void TilePictures::deliver() {
  QList<Done> done;
  {
    std::lock_guard lock(m_doneMutex);
    done.swap(m_done);
  }
  QSet<TileCode> ready;
  QList<TileCode> broken;
  for (Done& d : done) {
    const TileCode& code = d.job->code;
    if (d.job->scaleTo.isValid()) {
      // Called off (with its picture) while it ran.
      if (!m_scaleJobs.remove(code, d.job)) continue;
      auto it = m_entries.find(code);
      if (it == m_entries.end() || it->serial != d.job->serial || d.image.isNull()) continue;
      // A few sizes per picture: views of one slide at different scales keep their own.
      if (it->scaled.size() >= kScaledCopies) {
        const int64_t gone = it->scaled.takeFirst().sizeInBytes();
        m_used -= gone;
        it->bytes -= gone;
      }
      m_used += d.image.sizeInBytes();
      it->bytes += d.image.sizeInBytes();
      it->scaled.append(std::move(d.image));
      ready.insert(code);
      continue;
    }
    // Called off (invalidated or no longer wanted) while it ran.
    if (m_jobs.value(code) != d.job) continue;
    m_jobs.remove(code);
    if (d.image.isNull()) {
      m_failed.insert(code, d.job->serial);
      broken.append(code);
    } else {
      insert(code, std::move(d.image), d.job->serial);
      ready.insert(code);
    }
  }
  evict();
  for (auto it = ready.begin(); it != ready.end();)
    it = m_entries.contains(*it) ? std::next(it) : ready.erase(it);
  if (!ready.isEmpty()) Q_EMIT picturesReady(ready);
  // Reported last: the processor answers by dropping the tile, which changes the maps above.
  if (m_processor)
    for (const TileCode& code : std::as_const(broken)) m_processor->reportBrokenTile(code);
}

void TilePictures::onArrived(const TileCode& code, const PendingTileRef& data) {
  if (!data) return;
  noteSerial(data->serial());
  if (!data->hasPicture()) return;
  if (isPinned(code)) {
    requestDecode(code, data, Priority::visible);
    return;
  }
  const std::optional<Priority> ahead = aheadPriority(code);
  if (!ahead) return;
  // Decoding ahead would only evict pictures decoded ahead before it.
  if (double(pinnedBytes()) >= kAheadPinnedShare * double(m_budget)) return;
  requestDecode(code, data, *ahead);
}

std::optional<TilePictures::Priority> TilePictures::aheadPriority(const TileCode& code) const {
  if (m_visibleLevels.contains({code.imgId, code.z})) return Priority::aheadNear;
  // One level finer than shown: what zooming in needs first.
  if (m_visibleLevels.contains({code.imgId, code.z * 2})) return Priority::ahead;
  return std::nullopt;
}

std::optional<TilePictures::Placeholder> TilePictures::placeholder(const TileCode& code) {
  // Levels halve up to the one that fits a tile: a few dozen at most.
  for (int64_t f = 2; f <= (int64_t(1) << 30) / std::max<int64_t>(code.z, 1); f *= 2) {
    const TileCode coarse{code.imgId, code.z * f, code.y / f, code.x / f, {}};
    auto it = m_entries.find(coarse);
    if (it == m_entries.end()) continue;
    touch(*it);
    const double ch = it->code.size.y > 0 ? double(it->code.size.y) : kTileSize;
    const double cw = it->code.size.x > 0 ? double(it->code.size.x) : kTileSize;
    const double h = code.size.y > 0 ? double(code.size.y) : kTileSize;
    const double w = code.size.x > 0 ? double(code.size.x) : kTileSize;
    // The tile's box in the coarser tile's level pixels, then in its picture's pixels.
    const double top = double((code.y % f) * kTileSize) / double(f);
    const double left = double((code.x % f) * kTileSize) / double(f);
    const double sy = it->image.height() / ch;
    const double sx = it->image.width() / cw;
    QRectF source(left * sx, top * sy, w / double(f) * sx, h / double(f) * sy);
    source &= QRectF(it->image.rect());
    if (source.isEmpty()) continue;
    return Placeholder{it->image, source, it->code.z};
  }
  return std::nullopt;
}

void TilePictures::setVisible(const void* layer, const QSet<TileCode>& codes) {
  ++m_clock;
  if (codes.isEmpty())
    m_visible.remove(layer);
  else
    m_visible.insert(layer, codes);
  QSet<std::pair<int64_t, int64_t>> levels;
  for (const QSet<TileCode>& set : std::as_const(m_visible))
    for (const TileCode& c : set) levels.insert({c.imgId, c.z});
  if (levels != m_visibleLevels) {
    m_visibleLevels = std::move(levels);
    cancelStaleAhead();
  }
}

void TilePictures::forgetLayer(const void* layer) {
  setVisible(layer, {});
}

void TilePictures::cancelStaleAhead() {
  QList<TileCode> stale;
  for (auto it = m_jobs.cbegin(); it != m_jobs.cend(); ++it)
    if ((*it)->priority != Priority::visible && !aheadPriority(it.key())) stale.append(it.key());
  for (const TileCode& code : std::as_const(stale)) cancelJob(code);
}

void TilePictures::clear() {
  m_staleBelowAll = m_newestSerial + 1;
  m_staleBelow.clear();
  for (const auto& job : std::as_const(m_jobs)) job->taken = true;
  for (const auto& job : std::as_const(m_scaleJobs)) job->taken = true;
  m_jobs.clear();
  m_scaleJobs.clear();
  m_entries.clear();
  m_order.clear();
  m_failed.clear();
  m_used = 0;
}

void TilePictures::drop(const TileCode& code) {
  m_staleBelow.insert(code, m_newestSerial + 1);
  cancelJob(code);
  m_failed.remove(code);
  auto it = m_entries.find(code);
  if (it == m_entries.end()) return;
  m_order.erase(orderKey(*it));
  m_used -= it->bytes;
  m_entries.erase(it);
}

void TilePictures::cancelJob(const TileCode& code) {
  if (auto job = m_jobs.take(code)) job->taken = true;
  for (const auto& job : m_scaleJobs.values(code)) job->taken = true;
  m_scaleJobs.remove(code);
}

void TilePictures::insert(const TileCode& code, QImage image, uint64_t serial) {
  if (auto it = m_entries.find(code); it != m_entries.end()) {
    m_order.erase(orderKey(*it));
    m_used -= it->bytes;
    m_entries.erase(it);
  }
  Entry entry{code, std::move(image), serial, 0, m_clock, {}};
  entry.bytes = entry.image.sizeInBytes();
  m_used += entry.bytes;
  m_order.emplace(orderKey(entry), code);
  m_entries.insert(code, std::move(entry));
  evict();
}

void TilePictures::touch(Entry& entry) {
  if (entry.used == m_clock) return;
  m_order.erase(orderKey(entry));
  entry.used = m_clock;
  m_order.emplace(orderKey(entry), entry.code);
}

void TilePictures::evict() {
  for (auto it = m_order.begin(); m_used > m_budget && it != m_order.end();) {
    if (isPinned(it->second)) {
      ++it;
      continue;
    }
    auto entry = m_entries.find(it->second);
    m_used -= entry->bytes;
    m_entries.erase(entry);
    it = m_order.erase(it);
  }
}

TilePictures::OrderKey TilePictures::orderKey(const Entry& e) {
  return {e.used, e.code.z, e.code.imgId, e.code.y, e.code.x};
}

bool TilePictures::isPinned(const TileCode& code) const {
  for (const QSet<TileCode>& set : m_visible)
    if (set.contains(code)) return true;
  return false;
}

int64_t TilePictures::pinnedBytes() const {
  int64_t bytes = 0;
  QSet<TileCode> counted;
  for (const QSet<TileCode>& set : m_visible)
    for (const TileCode& code : set) {
      auto it = m_entries.constFind(code);
      if (it == m_entries.constEnd()) continue;
      if (m_visible.size() > 1) {
        if (counted.contains(code)) continue;
        counted.insert(code);
      }
      bytes += it->bytes;
    }
  return bytes;
}

bool TilePictures::isStale(const TileCode& code, uint64_t serial) const {
  return serial < m_staleBelowAll || serial < m_staleBelow.value(code, 0);
}

void TilePictures::noteSerial(uint64_t serial) {
  m_newestSerial = std::max(m_newestSerial, serial);
}
