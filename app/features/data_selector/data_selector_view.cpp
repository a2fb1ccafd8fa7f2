/*
 * Shows the data selector and keeps it in step with the bloc: the dataset choice, the images
 * header and the image list each listen to its state changes and render from the state they read
 * then. DataSelectorView stacks them and hides header and list while no dataset is selected.
 * Content is replaced only when its source differs, told by a key string for the dataset choice
 * and by content object and grouping for the list. showList sets up an empty scroll area, which
 * buildMore fills with cards on timer turns. Scene changes go through updateScenes into the cards'
 * shared context and leave the cards in place.
 */
#include "features/data_selector/data_selector_view.h"

#include "core/data_repo/records.h"
#include "core/global_settings/global_settings.h"
#include "core/themes/theme.h"
#include "core/widgets/elided_label.h"
#include "core/widgets/page_storage.h"
#include "core/widgets/progress_indicator.h"
#include "features/data_selector/card_column.h"
#include "features/data_selector/data_selector_bloc.h"
#include "features/data_selector/dataset_drop_down.h"
#include "features/data_selector/image_cards.h"
#include "features/multi_scene/multi_scene_cubit.h"
#include "features/session/stand_ins/session_stand_ins.h"
#include "features/tag_filters/tag_filter_view.h"
#include "translations/localization.h"
#include "translations/text_binding.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// How long one turn of the event loop may spend making cards.
constexpr qint64 kBuildBudgetMs = 5;

// The label is returned without a parent and belongs to the caller until a layout takes it.
ElidedLabel* messageLabel(const Localization& localization, const QString& key) {
  auto* label = new ElidedLabel(QString(), TextRole::bodyLarge);
  label->setMaxLines(3);
  label->setAlignment(Qt::AlignCenter);
  bindText(label, localization, key);
  return label;
}

// The layout makes the child a child of the box, so deleting the returned box deletes both.
QWidget* centred(QWidget* child) {
  auto* box = new QWidget;
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 8, 0, 8);
  layout->addWidget(child, 0, Qt::AlignCenter);
  return box;
}

}  // namespace

// ---- ReloadDatasetButton ----------------------------------------------------------------------

ReloadDatasetButton::ReloadDatasetButton(DataSelectorBloc& bloc, const Localization& localization,
                                         QWidget* parent)
    : IconButton(QStringLiteral("refresh"), 20, parent) {
  onLanguageChanged(this, localization, [this, &localization] {
    setToolTipText(localization.tr(QStringLiteral("reload_current_dataset")));
  });
  // The bloc is captured by reference and must outlive the button. The connection itself ends with
  // the button, which is its context object.
  connect(this, &IconButton::clicked, this, [&bloc] { bloc.add<DsEventReloadCurrentDataset>(); });
}

// ---- DatasetSelector --------------------------------------------------------------------------

DatasetSelector::DatasetSelector(const DataSelectorServices& services, QWidget* focusTarget,
                                 QWidget* parent)
    : QWidget(parent),
      m_services(services),
      m_focusTarget(focusTarget),
      m_layout(new QVBoxLayout(this)) {
  m_layout->setContentsMargins(0, 0, 0, 0);
  connect(m_services.bloc, &StateHolder::stateChanged, this, &DatasetSelector::render);
  // The signal reports later changes only, so the state that is already there is drawn here.
  render();
}

// Tells a message from other content by its type: a spinner sits inside a plain box and the
// drop-down is a class of its own, so the cast gives null for them, as it does for no content.
QString DatasetSelector::message() const {
  const auto* label = qobject_cast<const ElidedLabel*>(m_content);
  return label ? label->text() : QString();
}

// The spinner is not the content itself but a child of the box made by centred, hence the search
// below it.
bool DatasetSelector::showsSpinner() const {
  return m_content && m_content->findChild<ProgressIndicator*>();
}

// Takes over the new widget, or shows nothing for null. The old one is hidden at once but deleted
// only later, because the change of state that brings us here can start in the old drop-down,
// whose code must still be able to finish.
void DatasetSelector::setContent(QWidget* content) {
  if (m_content) {
    m_layout->removeWidget(m_content);
    m_content->hide();
    m_content->deleteLater();
  }
  m_content = content;
  // Null for a spinner or a message, so dropDown() does not hand out a widget that is about to be
  // deleted.
  m_dropDown = qobject_cast<DropDownDatasetButton*>(content);
  if (content) m_layout->addWidget(content);
}

// First turns the state into a key that names all the content depends on, then builds only if the
// key is new. Keeping the widget for an equal key also keeps a menu that is open on the drop-down.
void DatasetSelector::render() {
  const DataSelectorState& state = m_services.bloc->state();
  const Localization& localization = *m_services.localization;
  QString key;
  if (std::holds_alternative<DsSelectorError>(state)) {
    key = QStringLiteral("error");
  } else if (isDsSelectorLoadedFamily(state)) {
    // The drop-down is made again only when the datasets, their names or the choice change.
    key = QStringLiteral("datasets");
    // The map is updated in place, so comparing pointers would miss a reload. Its values go into
    // the key instead: datasets 3 "A" and 7 "B" with 7 selected give
    // "datasets|3:A|7:B|selected:7", and with no selection the end is "selected:-1".
    if (const std::shared_ptr<DatasetMap> datasets = datasetsOf(state)) {
      for (const auto& [id, dataset] : *datasets) {
        key += QStringLiteral("|%1:%2").arg(id).arg(dataset->name());
      }
    }
    key += QStringLiteral("|selected:%1").arg(selectedDatasetIdOf(state).value_or(-1));
  } else if (std::holds_alternative<DsSelectorLoading>(state)) {
    key = QStringLiteral("spinner");
  } else if (std::holds_alternative<SelectorInitial>(state)) {
    key = QStringLiteral("nothing");
  } else {
    key = QStringLiteral("unknown");
  }
  // None of the branches above leaves the key empty, so the first call gets past this test as long
  // as m_shownKey is still empty.
  if (key == m_shownKey) return;
  m_shownKey = key;

  if (key == QLatin1String("error")) {
    setContent(messageLabel(localization, QStringLiteral("errors.dataset.selector")));
  } else if (key == QLatin1String("spinner")) {
    setContent(centred(new ProgressIndicator));
  } else if (key == QLatin1String("nothing")) {
    setContent(nullptr);
  } else if (key == QLatin1String("unknown")) {
    setContent(messageLabel(localization, QStringLiteral("errors.unknown_error")));
  } else {
    // The list shares the records with the map, so the drop-down keeps them when a reload changes
    // the map.
    QList<std::shared_ptr<records::Dataset>> datasets;
    if (const std::shared_ptr<DatasetMap> map = datasetsOf(state)) {
      for (const auto& entry : *map) datasets << entry.second;
    }
    setContent(new DropDownDatasetButton(m_services, std::move(datasets),
                                         selectedDatasetIdOf(state), m_focusTarget));
  }
}

// ---- ImagesHeader -----------------------------------------------------------------------------

ImagesHeader::ImagesHeader(const DataSelectorServices& services, QWidget* parent)
    : QWidget(parent),
      m_services(services),
      m_label(new ElidedLabel(QString(), TextRole::titleMedium)),
      m_reload(new ReloadDatasetButton(*services.bloc, *services.localization)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(4, 0, 0, 0);
  row->setSpacing(4);
  m_label->setMaxLines(1);
  // The stretch gives the label all spare width, which keeps the buttons at the right edge.
  row->addWidget(m_label, 1);
  if (m_services.tagFilter) {
    m_tagFilter =
        new TagFilterButton(*m_services.tagFilter, *m_services.settings, *m_services.localization);
    row->addWidget(m_tagFilter);
  }
  row->addWidget(m_reload);
  connect(m_services.bloc, &StateHolder::stateChanged, this, &ImagesHeader::render);
  // The text is put together from a translation and numbers, so it cannot be bound to a key and is
  // made again for another language.
  connect(m_services.localization, &Localization::languageChanged, this, &ImagesHeader::render);
  render();
}

QString ImagesHeader::text() const {
  return m_label->text();
}

// With 120 images of which 45 pass the filter the title is followed by " (45/120)"; when all pass
// it is " (120)". In other states, or without content, the title stands alone.
void ImagesHeader::render() {
  QString text = m_services.localization->tr(QStringLiteral("images.images"));
  if (const auto* loaded = std::get_if<ImgSelectorLoaded>(&m_services.bloc->state());
      loaded && loaded->dsContent) {
    const int all = loaded->dsContent->nImages();
    const int passed = loaded->dsContent->nImagesFiltered();
    text += passed == all ? QStringLiteral(" (%1)").arg(all)
                          : QStringLiteral(" (%1/%2)").arg(passed).arg(all);
  }
  m_label->setText(text);
}

// ---- ImageSelector ----------------------------------------------------------------------------

ImageSelector::ImageSelector(const DataSelectorServices& services, QWidget* parent)
    : QWidget(parent),
      m_services(services),
      m_layout(new QVBoxLayout(this)),
      m_buildTimer(new QTimer(this)) {
  m_layout->setContentsMargins(0, 0, 0, 0);
  // A zero timer, not a posted call, between rounds of cards: the event loop handles every posted
  // event in one go, while timers and input get their turn between two timer events.
  m_buildTimer->setSingleShot(true);
  m_buildTimer->setInterval(0);
  // Each timeout makes one round of cards. The timer fires once per start, and buildMore starts it
  // again while items are left.
  connect(m_buildTimer, &QTimer::timeout, this, &ImageSelector::buildMore);
  // Group cards find their open or closed state here when the list is made again.
  new PageStorage(this);
  connect(m_services.bloc, &StateHolder::stateChanged, this, &ImageSelector::render);
  connect(m_services.msCubit, &StateHolder::stateChanged, this, &ImageSelector::updateScenes);
  // The signal does not say here which setting changed, so the grouping is compared with the one
  // the list was made with. When no list is shown nothing needs to be done: showList reads the
  // setting when it makes the next one.
  connect(m_services.settings, &GlobalSettings::changed, this, [this] {
    if (m_shown == Shown::list && m_services.settings->imageGrouping().value() != m_shownGrouped) {
      m_shownContent.reset();
      render();
    }
  });
  render();
}

// Defined here because m_items holds DatasetItem, which the header only declares, and destroying
// the list needs the full type.
ImageSelector::~ImageSelector() = default;

QString ImageSelector::message() const {
  return m_message ? m_message->text() : QString();
}

QList<QWidget*> ImageSelector::cards() const {
  return m_column ? m_column->cards() : QList<QWidget*>();
}

// False for an empty dataset as well, since that is shown as noImages and not as a list.
bool ImageSelector::isComplete() const {
  return m_shown == Shown::list && m_built == int(m_items.size());
}

// Handles every state of the variant. The last branch is left with DsSelectorLoaded and
// DsSelectorLoadedAndSelected, in which no images are loading or loaded.
void ImageSelector::render() {
  const DataSelectorState& state = m_services.bloc->state();
  if (const auto* loaded = std::get_if<ImgSelectorLoaded>(&state)) {
    showList(loaded->dsContent);
  } else if (std::holds_alternative<DsSelectorError>(state)) {
    showMessage(Shown::error, QStringLiteral("errors.images.selector"));
  } else if (std::holds_alternative<ImgSelectorLoading>(state)) {
    showSpinner();
  } else if (std::holds_alternative<DsSelectorLoading>(state) ||
             std::holds_alternative<SelectorInitial>(state)) {
    clearList();
    m_shown = Shown::nothing;
  } else {
    showMessage(Shown::unknown, QStringLiteral("errors.unknown_error"));
  }
}

// Puts the widget back to having no content. The pointers into the old content are cleared at once
// although it is deleted later, so that a timer turn, a scene change or a resize in between finds
// null and does nothing. m_shown keeps its old value: whoever calls this must set it afterwards.
void ImageSelector::clearList() {
  m_buildTimer->stop();  // cards still to be made for the old list are not made
  m_message = nullptr;
  m_scroll = nullptr;
  m_column = nullptr;
  m_context = nullptr;
  m_shownContent.reset();
  m_items.clear();
  m_built = 0;
  if (m_content) {
    m_layout->removeWidget(m_content);
    m_content->hide();
    m_content->deleteLater();
    m_content = nullptr;
  }
}

// Each Shown value passed here comes with one fixed key, so an equal value means the same message
// is already there. The "no_images" message is made in showList, which must also remember the
// content it stands for.
void ImageSelector::showMessage(Shown shown, const QString& key) {
  if (m_shown == shown && m_content) return;
  clearList();
  m_message = messageLabel(*m_services.localization, key);
  m_content = m_message;
  m_layout->addWidget(m_content, 1);
  m_shown = shown;
}

void ImageSelector::showSpinner() {
  // A repeated loading state keeps the spinner that is already running.
  if (m_shown == Shown::spinner && m_content) return;
  clearList();
  auto* box = new QWidget;
  auto* layout = new QVBoxLayout(box);
  layout->addWidget(new ProgressIndicator, 0, Qt::AlignHCenter | Qt::AlignTop);
  layout->addStretch(1);
  m_content = box;
  m_layout->addWidget(m_content, 1);
  m_shown = Shown::spinner;
}

// Shows the items of the content, or the "no_images" message when there are none or the content is
// null. On return a new list has no cards yet; they follow from the timer.
void ImageSelector::showList(const std::shared_ptr<const records::DatasetContent>& content) {
  const bool grouped = m_services.settings->imageGrouping().value();
  // A changed selection arrives with the same content object, so only the outlines are brought up
  // to date here. An empty list counts too; it has no context, and updateScenes then returns at
  // once.
  if ((m_shown == Shown::list || m_shown == Shown::noImages) && m_shownContent == content &&
      m_shownGrouped == grouped) {
    updateScenes();
    return;
  }
  // This resets the remembered content and the items, so the new ones may be set only after it.
  clearList();
  m_shownContent = content;
  m_shownGrouped = grouped;
  m_items = content ? content->getItems(grouped) : QList<records::DatasetItem>();
  if (m_items.isEmpty()) {
    m_message = messageLabel(*m_services.localization, QStringLiteral("no_images"));
    m_content = m_message;
    m_layout->addWidget(m_content, 1);
    m_shown = Shown::noImages;
    return;
  }

  m_scroll = new QScrollArea;
  m_scroll->setFrameShape(QFrame::NoFrame);
  m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_scroll->viewport()->setAutoFillBackground(false);
  // The column is as wide as the viewport and as high as its cards.
  m_scroll->setWidgetResizable(false);
  // The scroll area leaves the column's size alone, so the event filter has to pass on each new
  // width of the viewport.
  m_scroll->viewport()->installEventFilter(this);
  m_column = new CardColumn;
  m_column->setMargins({0, 0, 4, 0});
  // Made before the cards, so it is there for as long as they are.
  m_context = new ImageListContext(*m_services.bloc, *m_services.msCubit, *m_services.localization,
                                   m_column);
  connect(m_context, &ImageListContext::thumbnailSettled, this, &ImageSelector::thumbnailSettled);
  m_scroll->setWidget(m_column);
  m_column->resize(m_scroll->viewport()->width(), 0);
  m_content = m_scroll;
  m_layout->addWidget(m_content, 1);
  m_shown = Shown::list;
  // The context gets its scenes before the first card is made, so cards find the right selection
  // from the start.
  updateScenes();

  // The cards ask for their previews; the selector starts the dataset's batch of previews right
  // after it shows the content, so the first cards are made on the next turn and share that batch
  // instead of asking for each picture on its own.
  m_buildTimer->start();
}

// Makes cards until the time is used up or the items run out. m_built is both the number of cards
// made and the index of the next item, which keeps the cards in list order across the rounds.
void ImageSelector::buildMore() {
  if (!m_column) return;
  const bool first = m_built == 0;
  QElapsedTimer clock;
  clock.start();
  while (m_built < int(m_items.size())) {
    m_column->append(makeCard(m_items[m_built]));
    ++m_built;
    // Tested after a card is made, so every round makes at least one, however slow it is. With
    // cards of 2 ms each, the test sees 2, 4 and 6 ms and the round ends after three.
    if (clock.elapsed() >= kBuildBudgetMs) break;
  }
  // Sent once per list, after its first round. A short list that fits into one round sends
  // listShown and listComplete in the same turn.
  if (first) Q_EMIT listShown();
  if (m_built < int(m_items.size())) {
    m_buildTimer->start();
  } else {
    Q_EMIT listComplete();
  }
}

// The number of images decides, not the setting: with grouping on, an item with a single image
// still gets a plain card.
QWidget* ImageSelector::makeCard(const records::DatasetItem& item) {
  if (item.images.size() == 1) return new ImageCard(item.images.first(), *m_context);
  return new ImagesGroupCard(item, *m_context);
}

// Only the width follows the viewport; the height stays that of the cards. The event is passed on,
// so the viewport handles its resize as usual. An old viewport waiting for deletion no longer
// matches and is ignored.
bool ImageSelector::eventFilter(QObject* watched, QEvent* event) {
  if (m_scroll && watched == m_scroll->viewport() && event->type() == QEvent::Resize) {
    m_column->resize(m_scroll->viewport()->width(), m_column->height());
  }
  return QWidget::eventFilter(watched, event);
}

// Collects selection, active scene, scene count and benchmark into one value and hands it over
// whole. Without a list it does nothing, which loses no change, since showList calls it again for
// the next one.
void ImageSelector::updateScenes() {
  if (!m_context) return;
  ImageListContext::Scenes scenes;
  if (const auto* loaded = std::get_if<ImgSelectorLoaded>(&m_services.bloc->state())) {
    scenes.selection = loaded->selection;
  }
  scenes.activeSceneId = m_services.msCubit->activeSceneId();
  scenes.sceneCount = m_services.msCubit->numberOfScenes();
  // Without a benchmark this is false.
  scenes.benchmarkRunning = m_services.benchmark && m_services.benchmark->isRunning();
  m_context->setScenes(std::move(scenes));
}

void ImageSelector::setBenchmark(MultiSceneBenchmarkCubit* benchmark) {
  if (m_services.benchmark == benchmark) return;
  // Without this the former benchmark would go on calling updateScenes. It also means that the
  // former one must still exist when it is replaced.
  if (m_services.benchmark) disconnect(m_services.benchmark, nullptr, this, nullptr);
  m_services.benchmark = benchmark;
  if (benchmark) {
    connect(benchmark, &StateHolder::stateChanged, this, &ImageSelector::updateScenes);
  }
  updateScenes();
}

// Every child works on its own copy of the services, so the pointer must be handed down as well.
// The other two children are not told, as they do not read it.
void DataSelectorView::setBenchmark(MultiSceneBenchmarkCubit* benchmark) {
  m_services.benchmark = benchmark;
  m_imageSelector->setBenchmark(benchmark);
}

// ---- DataSelectorView -------------------------------------------------------------------------

DataSelectorView::DataSelectorView(DataSelectorBloc& bloc, MultiSceneCubit& msCubit,
                                   DataRepository& dataRepo, GlobalSettings& settings,
                                   const Localization& localization, TagFilterCubit* tagFilter,
                                   DsStorageCubit* storage, QWidget* parent)
    : QWidget(parent), m_services{&bloc,         &msCubit,  &dataRepo, &settings,
                                  &localization, tagFilter, storage} {
  // The size hint is ignored, so the surrounding layout alone decides the size and long names
  // cannot widen the view.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  // Keeps the keyboard focus after a choice, so the scenes' keys keep working.
  setFocusPolicy(Qt::ClickFocus);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(8, 8, 8, 8);
  column->setSpacing(8);

  auto* title = new ElidedLabel(QString(), TextRole::titleLarge);
  title->setMaxLines(1);
  bindText(title, localization, QStringLiteral("datasets"));
  column->addWidget(title);

  m_datasetSelector = new DatasetSelector(m_services, this);
  m_header = new ImagesHeader(m_services);
  m_imageSelector = new ImageSelector(m_services);
  column->addWidget(m_datasetSelector);
  column->addWidget(m_header);
  column->addWidget(m_imageSelector, 1);
  // While the image list is hidden this takes the remaining height and keeps the title and the
  // choice at the top. Once the list is shown, its stretch of 1 takes that height.
  column->addStretch(0);

  // Connected after the children, which connect in their constructors. Qt calls slots in the order
  // of connection, so header and list are up to date before they become visible.
  connect(&bloc, &StateHolder::stateChanged, this, &DataSelectorView::render);
  render();
}

void DataSelectorView::render() {
  // The error state holds no dataset either, so after a failure the header and the list disappear
  // and the dataset choice alone shows a message.
  const bool selected = selectedDatasetIdOf(m_services.bloc->state()).has_value();
  m_header->setVisible(selected);
  m_imageSelector->setVisible(selected);
}
