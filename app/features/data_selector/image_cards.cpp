/*
 * Builds the cards of an image list and keeps them in step with the scenes. One ImageListContext
 * is shared by the cards: setScenes stores a new snapshot and emits scenesChanged, and each card's
 * applyScenes then reads that snapshot back and restyles the card in place. Clicks travel the
 * other way, through selectImage or openGroup, as events added to the bloc; the cards don't mark
 * themselves selected but wait for the next snapshot. Cards keep a plain reference to the context,
 * so it has to outlive them.
 */
#include "features/data_selector/image_cards.h"

#include "core/data_repo/records.h"
#include "core/themes/decorations.h"
#include "core/themes/icons.h"
#include "core/themes/theme.h"
#include "core/widgets/icon_button.h"
#include "features/data_selector/data_selector_bloc.h"
#include "features/data_selector/data_selector_labels.h"
#include "features/data_selector/futured_thumbnail.h"
#include "features/multi_scene/multi_scene_cubit.h"
#include "features/session/stand_ins/session_stand_ins.h"
#include "translations/localization.h"
#include "translations/text_binding.h"

#include <QPainter>

namespace {

// An icon painted on its own, ignoring the pointer (the group's layers).
class IconView : public QWidget {
 public:
  IconView(const QString& name, int size, QSize box, QWidget* parent = nullptr)
      : QWidget(parent), m_name(name), m_size(size) {
    setFixedSize(box);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    Icons::paint(painter, QRectF(rect()), m_name, m_size,
                 KestrovaTheme::of(this)->scheme.onSurfaceVariant);
  }

 private:
  QString m_name;
  int m_size;
};

// The key combines dataset and group ids: group 7 in dataset 3 gives "images_group/3/7". An empty
// image list or a null group puts 0 in its place.
QString storageKeyOf(const records::DatasetItem& item) {
  const int datasetId = item.images.isEmpty() ? 0 : item.images.first()->datasetId();
  return QStringLiteral("images_group/%1/%2").arg(datasetId).arg(item.group ? item.group->id : 0);
}

}  // namespace

ImageListContext::ImageListContext(DataSelectorBloc& bloc, MultiSceneCubit& msCubit,
                                   const Localization& localization, QObject* parent)
    : QObject(parent), m_bloc(bloc), m_msCubit(msCubit), m_localization(localization) {}

void ImageListContext::setScenes(Scenes scenes) {
  // An equal snapshot stops here, so callers may pass the state repeatedly without restyling every
  // card.
  if (scenes == m_scenes) return;
  m_scenes = std::move(scenes);
  Q_EMIT scenesChanged();
}

void ImageListContext::selectImage(int datasetId, int imageId) {
  // The active scene is read from the cubit at the moment of the click, not from the stored
  // snapshot.
  m_bloc.add<DsEventSelectImage>(datasetId, imageId, m_msCubit.activeSceneId());
}

void ImageListContext::openGroup(QList<int> imageIds) {
  m_bloc.add<DsEventOpenGroupInMultiScene>(std::move(imageIds));
}

void ImageListContext::watch(FuturedThumbnail* thumbnail) {
  // A picture that was there at once (or failed at once) settled before anyone listened.
  if (thumbnail->status() != FuturedThumbnail::Status::waiting) {
    Q_EMIT thumbnailSettled(thumbnail->status() == FuturedThumbnail::Status::picture);
    return;
  }
  // A thumbnail leaves the waiting state only once, so each watched thumbnail is reported once.
  connect(thumbnail, &FuturedThumbnail::settled, this, &ImageListContext::thumbnailSettled);
}

// The image must not be null. It is moved into m_image first, and everything after that reads
// m_image because the parameter is then empty.
ImageCard::ImageCard(std::shared_ptr<const records::Image> image, ImageListContext& context,
                     QWidget* parent)
    : KestrovaListCard(parent),
      m_image(std::move(image)),
      m_context(context),
      m_thumbnail(new FuturedThumbnail(m_image->preview(records::PreviewSizeLabel::s))),
      m_chip(new SceneChip) {
  setTitle(m_image->name());
  setSubtitle(QStringLiteral("%1 x %2").arg(m_image->height()).arg(m_image->width()));
  setLeading(m_thumbnail);
  setTrailing(m_chip);
  m_chip->hide();
  context.watch(m_thumbnail);
  connect(this, &KestrovaListCard::tapped, this,
          [this] { m_context.selectImage(m_image->datasetId(), m_image->id()); });
  connect(&context, &ImageListContext::scenesChanged, this, &ImageCard::applyScenes);
  // scenesChanged announces only later changes, so the present state has to be applied here.
  applyScenes();
}

// The ids come out of a QSet, so their order is unspecified.
QList<int> ImageCard::sceneIds() const {
  return m_context.scenes().selection.getSceneIds(m_image->id()).values();
}

void ImageCard::applyScenes() {
  const ImageListContext::Scenes& scenes = m_context.scenes();
  const QSet<int> shownIn = scenes.selection.getSceneIds(m_image->id());
  setSelected(!shownIn.isEmpty());
  setBordered(!scenes.benchmarkRunning && shownIn.contains(scenes.activeSceneId));
  const bool chip = !shownIn.isEmpty() && scenes.sceneCount > 1;
  if (chip) m_chip->setScenes(shownIn.values());
  // isVisibleTo ignores whether the card itself is on screen; isVisible would report false for
  // every chip in a card not yet shown.
  if (chip != m_chip->isVisibleTo(this)) m_chip->setVisible(chip);
}

ImagesGroupCard::ImagesGroupCard(const records::DatasetItem& item, ImageListContext& context,
                                 QWidget* parent)
    : CustomExpansionTile(
          storageKeyOf(item),
          [images = item.images, &context] {
            // The lambda holds its own copy of the image list because it can run after `item` is
            // gone.
            QList<QWidget*> cards;
            for (const records::ImagePtr& image : images) cards << new ImageCard(image, context);
            return cards;
          },
          context.scenes().selection.isGroupSelected([&item] {
            // The base class is constructed before m_imageIds exists, so the ids are gathered
            // separately for this first check.
            QList<int> ids;
            for (const records::ImagePtr& image : item.images) ids << image->id();
            return ids;
          }()),
          parent),
      m_context(context),
      m_name(item.name()),
      m_thumbnail(new FuturedThumbnail(item.thumbnail(), QStringLiteral("photo_library"))),
      m_layersIcon(new IconView(QStringLiteral("layers"), 24,
                                {FuturedThumbnail::kWidth, FuturedThumbnail::kHeight})),
      m_openInScenes(new IconButton(QStringLiteral("view_quilt"), 20)) {
  for (const records::ImagePtr& image : item.images) m_imageIds << image->id();
  setTitle(m_name);
  const int count = int(m_imageIds.size());
  onLanguageChanged(this, context.localization(), [this, count] {
    setSubtitle(m_context.localization().plural(QStringLiteral("images"), count));
  });

  // The thumbnail while closed, the layers while open, in the same place.
  auto* leading = new QWidget;
  leading->setFixedSize(FuturedThumbnail::kWidth, FuturedThumbnail::kHeight);
  // Both widgets sit at the same spot in `leading`; applyScenes shows one and hides the other.
  m_thumbnail->setParent(leading);
  m_layersIcon->setParent(leading);
  setThumbnail(leading);
  context.watch(m_thumbnail);

  setTrailingAction(m_openInScenes);
  connect(m_openInScenes, &IconButton::clicked, this, [this] { m_context.openGroup(m_imageIds); });

  connect(this, &CustomExpansionTile::expansionChanged, this, &ImagesGroupCard::applyScenes);
  connect(&context, &ImageListContext::scenesChanged, this, &ImagesGroupCard::applyScenes);
  // applyScenes hands theme colours on as fixed values, so a theme change must run it again.
  theming::bind(this, [this](const KestrovaTheme&) { applyScenes(); });
}

QList<ImageCard*> ImagesGroupCard::imageCards() const {
  if (!body()) return {};
  return body()->findChildren<ImageCard*>(Qt::FindDirectChildrenOnly);
}

void ImagesGroupCard::applyScenes() {
  const ImageListContext::Scenes& scenes = m_context.scenes();
  const KestrovaTheme& theme = *KestrovaTheme::of(this);
  const bool open = isExpanded();
  m_thumbnail->setVisible(!open);
  m_layersIcon->setVisible(open);
  m_openInScenes->setVisible(scenes.sceneCount > 1);

  const bool selected = scenes.selection.isGroupSelected(m_imageIds);
  const QColor background = selected ? theme.scheme.primaryContainer : theme.scheme.surface;
  setExpandedColor(background);
  setCollapsedColor(background);
  const bool inActive =
      scenes.selection.filterScenesByImgIds(m_imageIds).contains(scenes.activeSceneId);
  // With images 4 and 5 and the active scene showing 5, the closed group is framed; once it opens
  // the frame goes, and the card of image 5 carries the outline instead.
  m_framed = inActive && !open && !scenes.benchmarkRunning;
  m_background = background;
  // Unframed, the second colour equals the fill, so no outline stands out.
  setDecoration(Decorations::rBoxS(std::nullopt, m_framed ? theme.scheme.primary : background));
}
